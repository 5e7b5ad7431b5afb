#pragma once

// Checks of attribute values: an attribute is kept only when its value,
// entities already decoded, has the form that the check accepts.

#include <string_view>

namespace vnx::platform::sanitize {

using ValueCheck = bool (*)(std::string_view value);

bool IsDirection(std::string_view v);             // "ltr" or "rtl", any case
bool HasTwoLettersInRow(std::string_view v);      // a language tag such as "en" or "de-CH"
bool HasIdCharacter(std::string_view v);          // at least one letter, digit, ':', '-', '_' or '.'
bool IsPlainText(std::string_view v);             // letters, digits, white space and - _ ' , [ ] ! . / \ ( )
bool IsEmptyOrOpen(std::string_view v);           // "" or "open", any case
bool IsName(std::string_view v);                  // letters, digits, '_' and '-', at least one
bool IsSpaceSeparatedTokens(std::string_view v);  // names separated by white space
bool IsCoordinates(std::string_view v);           // "1,2,3": two or more integers
bool IsAreaShape(std::string_view v);             // default, circle, rect, poly
bool IsMapReference(std::string_view v);          // "#" and a name
bool IsImageAlignment(std::string_view v);
bool IsCellAlignment(std::string_view v);          // center, justify, left, right, char
bool IsCellVerticalAlignment(std::string_view v);  // baseline, bottom, middle, top
bool IsListType(std::string_view v);               // circle, disc, square, a, A, i, I, 1
bool IsCellScope(std::string_view v);              // row, col, rowgroup, colgroup
bool IsEmptyOrNowrap(std::string_view v);
bool IsInteger(std::string_view v);          // decimal digits
bool IsNumber(std::string_view v);           // optional sign, digits, optional fraction
bool IsNumberOrPercent(std::string_view v);  // digits, optionally followed by '%'
bool IsIso8601(std::string_view v);          // YYYY[-MM[-DD[(T| )hh:mm[:ss[.f]][Z][±hh:mm]]]]

// A URL that parses and is relative or absolute with the scheme http,
// https or mailto (in any case). Surrounding white space is ignored, as
// browsers do; control characters, bad percent escapes, a colon in the first
// segment of a relative URL and malformed hosts make it fail.
bool IsAcceptableUrl(std::string_view v);

}  // namespace vnx::platform::sanitize
