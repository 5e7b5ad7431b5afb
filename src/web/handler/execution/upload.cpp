/*
 * Turns one posted form into a stored file: the name is cut to its last element, the store's
 * writer gets it with the source and the project, and the type of the writer's error picks the
 * answer. Nothing goes into the response before the write has succeeded.
 */
#include "web/handler/execution/upload.h"

#include <string>
#include <string_view>

#include "platform/base/json.h"
#include "store/storeuploads/storeuploads.h"
#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::execution {

namespace http = platform::http;

namespace {

constexpr std::string_view kInvalidUploadTitle = "Invalid upload";
// The angle brackets are entities, so that a page shows them instead of reading tags.
constexpr std::string_view kInvalidUploadMessage =
    "The file could not be uploaded: it has to be sent as a Base64 data URL "
    "(data:&lt;type&gt;;base64,&lt;content&gt;). Nothing was written.";

// The part after the last "/" or "\".
std::string_view lastElement(std::string_view name) {
  // Both separators count on every platform: "C:\tmp\a.png" gives "a.png". A name ending in one
  // gives an empty text, which the writer receives as it is.
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// A source the writer refuses is the client's mistake, not the server's.
platform::base::Error refusedUpload(const platform::base::Error& cause, const http::Request& r) {
  return errors::ConstructStd(http::kStatusBadRequest, kInvalidUploadTitle, kInvalidUploadMessage, &r)
      .WithLog("The client sent an upload that is no Base64 data URL.")
      .WithCause(cause)
      .WithStackTrace(1)
      .Finish();
}

}  // namespace

Body Upload() {
  return [](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto written = store::storeuploads::WriteUploadToFile(lastElement(r.FormValue(kUploadNameValue)),
                                                          r.FormValue(kUploadSourceValue), e.Project());
    if (!written.Ok()) {
      // Errors of neither type are passed on unchanged.
      if (written.Err().As<store::storeuploads::ProjectGone>() != nullptr) return ProjectGone(r, written.Err());
      if (written.Err().As<store::storeuploads::RefusedUpload>() != nullptr) return refusedUpload(written.Err(), r);
      return written.Err();
    }
    w.WriteHeader(http::kStatusOK);
    // The written path comes without its leading slash; the Json value adds the quotes and
    // escapes.
    w.Write(platform::base::ToJsonText(platform::base::Json("/" + *written)));
    return Answered();
  };
}

}  // namespace vnx::web::handler::execution
