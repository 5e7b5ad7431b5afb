#pragma once

// Bounds the work of the HTML parser before it sees the input.
//
// The tree builder of an HTML5 parser looks through its stack of open
// elements and its list of active formatting elements for nearly every tag,
// so that input nesting thousands of elements ("<div>" repeated, misnested
// "<p><b>x</p>y", "<b><div></b>") or one tag with thousands of attributes
// costs time quadratic in its length. LimitNesting follows the tree
// builder's rules closely enough to know how deep the parser's stack is, and
// removes the start tags that would open an element deeper than maxDepth or
// hold more than maxFormatting active formatting elements (the element's
// text is kept), and the attributes of a tag beyond maxAttributes. An
// element whose content the policy removes ("script", "object", …) goes with
// its content instead, and one whose content is text ("textarea", "xmp")
// leaves that text behind, so that no limit makes hidden text visible.
//
// Input within the limits comes out unchanged. Where the rules of the tree
// builder are too intricate to follow (misnested tables, foreign content),
// the estimate errs towards deeper, so that such input is flattened a little
// early rather than parsed slowly.

#include <cstddef>
#include <string>
#include <string_view>

namespace vnx::platform::sanitize {

struct NestingLimits {
  size_t maxDepth = 32;
  size_t maxFormatting = 32;
  size_t maxAttributes = 64;
};

// Tells whether the element of this (lower-case) name is removed together
// with its content.
using SkipsContent = bool (*)(const void* context, std::string_view name);

// Appends the HTML to out, limited as described above.
void AppendLimited(std::string& out, std::string_view html, const NestingLimits& limits, SkipsContent skipsContent,
                   const void* context);

}  // namespace vnx::platform::sanitize
