#pragma once

// Small helpers of the request handling: encoded response headers, request
// dumps for log texts and the fragment test.

#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vnx::web::httputil {

// Sets the response header `key` to the URL encoding of the value (see
// slugs::URLEncode), replacing any earlier value.
void SetHeaderValue(platform::http::ResponseWriter& w, std::string_view key, std::string_view value);

// The request in its HTTP/1.x wire form: request line, header lines, a blank
// line, the body. Credentials never reach the dump: the values of form fields
// whose decoded name contains "password" (any case; in the query and in a
// form body) and of the "Cookie" and "Authorization" headers are masked. The
// body is cut after 4 KiB with a marker. The request stays as it was.
std::string DumpRequest(const platform::http::Request& r);

// Whether the request asks for a page fragment: the form value "fragment"
// (form body first, then query) reads as true ("1", "t", "T", "TRUE",
// "true", "True"). False without a request.
bool IsFragmentRequest(const platform::http::Request* r);
inline bool IsFragmentRequest(const platform::http::Request& r) { return IsFragmentRequest(&r); }

// The form values' boolean texts: true, false, or none for any other text.
enum class FormBool { kTrue, kFalse, kNone };
FormBool ParseFormBool(std::string_view text);

// The value of "Content-Disposition" for a download named fileName:
// "attachment" with the name twice — quoted, for every client (each control
// character and each character beyond ASCII as "_", '"' and '\' escaped),
// and as it is in filename*, percent-encoded UTF-8, which browsers prefer
// (RFC 6266, RFC 5987).
std::string AttachmentDisposition(std::string_view fileName);

}  // namespace vnx::web::httputil
