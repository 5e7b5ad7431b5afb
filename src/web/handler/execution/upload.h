#pragma once

// Files attached during an execution:
//
//   POST …/testcases/:testcase/execute/upload   Upload   Execute
//
// Form values "uploadSrc" (the file as a Base64 data URL) and "uploadName"
// (the client's file name, of which only a safe last path element is
// used). The file is written at once, numbered, into the project's upload
// folder, whether or not the run is ever saved; the answer is the JSON
// string of the path it is served under ("/data/projects/…"), which only
// those who may display the project can fetch.

#include "platform/http/handler.h"

namespace vnx::web::handler::execution {

inline constexpr std::string_view kUploadSourceValue = "uploadSrc";
inline constexpr std::string_view kUploadNameValue = "uploadName";

platform::http::Handler Upload();

}  // namespace vnx::web::handler::execution
