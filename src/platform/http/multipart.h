#pragma once

// Reading multipart/form-data bodies, the form encoding that browsers use
// for a FormData and for forms with enctype="multipart/form-data".
//
//   auto type = ParseMultipartType(r.Header().Get("Content-Type"));
//   if (type.kind == MultipartType::kForm)
//     if (auto parts = ParseMultipart(r.Body(), type.boundary)) ...
//
// The reader takes one pass over the body: its work and the memory it holds
// grow with the body's length only, and a body that breaks the format gives
// none, never a partial list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vnx::platform::http {

struct MultipartType {
  enum Kind {
    kNone,       // not multipart/form-data
    kForm,       // multipart/form-data with a usable boundary
    kMalformed,  // multipart/form-data whose boundary is missing or invalid
  };
  Kind kind = kNone;
  std::string boundary;
};

// Reads a Content-Type value ("multipart/form-data; boundary=xyz").
MultipartType ParseMultipartType(std::string_view contentType);

// One part of the body. Views point into the body.
struct MultipartPart {
  std::string name;          // the "name" of its Content-Disposition, unquoted
  bool isFile = false;       // it has a "filename": an uploaded file
  std::string_view content;  // its bytes as sent
};

// The parts of a multipart body in their order; none when the body does not
// follow the format (no opening or closing delimiter, a header block without
// its end or a line that is no header field, a header block over 16 KiB).
// Parts without a Content-Disposition naming a "form-data" field are left
// out.
std::optional<std::vector<MultipartPart>> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace vnx::platform::http
