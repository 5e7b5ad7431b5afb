#include "web/handler/execution/upload.h"

#include <string>
#include <string_view>

#include "platform/base/json.h"
#include "store/storeuploads/storeuploads.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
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

http::Handler Upload() {
  return [](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).Execute) return errors::Respond(UnauthorizedAccess(r), w);

    auto written = store::storeuploads::WriteUploadToFile(lastElement(r.FormValue(kUploadNameValue)),
                                                          r.FormValue(kUploadSourceValue), *c.Project);
    if (!written.Ok()) {
      if (written.Err().As<store::storeuploads::ProjectGone>() != nullptr) {
        return errors::Respond(ProjectGone(r, written.Err()), w);
      }
      return errors::Handle(written.Err(), w, r);
    }
    w.WriteHeader(http::kStatusOK);
    w.Write(platform::base::ToJsonText(platform::base::Json("/" + *written)));
  };
}

}  // namespace vnx::web::handler::execution
