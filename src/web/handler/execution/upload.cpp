#include "web/handler/execution/upload.h"

#include <string>
#include <string_view>

#include "platform/base/json.h"
#include "store/storeuploads/storeuploads.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::execution {

namespace http = platform::http;

namespace {
// The part after the last "/" or "\".
std::string_view lastElement(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}
}  // namespace

Body Upload() {
  return [](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto written = store::storeuploads::WriteUploadToFile(lastElement(r.FormValue(kUploadNameValue)),
                                                          r.FormValue(kUploadSourceValue), e.Project());
    if (!written.Ok()) {
      if (written.Err().As<store::storeuploads::ProjectGone>() != nullptr) return ProjectGone(r, written.Err());
      return written.Err();
    }
    w.WriteHeader(http::kStatusOK);
    w.Write(platform::base::ToJsonText(platform::base::Json("/" + *written)));
    return Answered();
  };
}

}  // namespace vnx::web::handler::execution
