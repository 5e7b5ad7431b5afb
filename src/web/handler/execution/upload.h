#pragma once

// Files attached during an execution. Form values "uploadSrc" (the file as a
// Base64 data URL) and "uploadName" (the client's file name, of which only a
// safe last path element is used). The file is written at once, numbered,
// into the project's upload folder, whether or not the run is ever saved; the
// answer is the JSON string of the path it is served under
// ("/data/projects/…"), which only those who may display the project can
// fetch. Only the project is read: the file belongs to the project, not to
// the case the path names. A source that is no Base64 data URL is answered
// 400 "Invalid upload" and writes nothing; a project deleted meanwhile is
// answered 404; any other failure to write is the 500 page "Not yet
// recognized error!".

#include "web/handler/route.h"

namespace vnx::web::handler::execution {

inline constexpr std::string_view kUploadSourceValue = "uploadSrc";
inline constexpr std::string_view kUploadNameValue = "uploadName";

Body Upload();

}  // namespace vnx::web::handler::execution
