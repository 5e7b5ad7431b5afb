#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "web/context/context.h"
#include "web/handler/display/display.h"
#include "web/handler/page_tree.h"
#include "web/util/markdown.h"
#include "web/util/sanitize.h"

namespace vnx::web::handler::display {

namespace {

constexpr std::string_view kUsersKey = "Users";

// Renders the page file in the frame without side bar.
void renderPage(const std::string& file, const context::Context& data, http::ResponseWriter& w,
                const http::Request& r) {
  PrintTmpl(data, GetNoSideBarTree().Append({file}), "header", w, r);
}

void renderSimplePage(const std::string& file, http::ResponseWriter& w, const http::Request& r) {
  context::Context data = context::New();
  data.WithUserInformation(r);
  renderPage(file, data, w, r);
}

// The previews' answers are HTML cleaned for user content.
void writeHTML(http::ResponseWriter& w, std::string html) {
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(http::kStatusOK);
  w.Write(html);
}

// The previews are open to anyone, so a text longer than any description
// is refused before any work is done on it. A form-encoded body holds each
// byte of the text in at most three.
constexpr size_t kMaxPreviewBytes = 1024 * 1024;
constexpr std::string_view kPreviewTooLong = "The text is too long to preview: at most 1 MiB.";

// The text to preview, or none after answering 413.
const std::string* previewText(http::ResponseWriter& w, const http::Request& r) {
  if (r.Body().size() <= 3 * kMaxPreviewBytes + 64 * 1024) {
    const std::string& text = r.FormValue(kTextKey);
    if (text.size() <= kMaxPreviewBytes) return &text;
  }
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(http::kStatusPayloadTooLarge);
  w.Write(kPreviewTooLong);
  return nullptr;
}

}  // namespace

void AboutGet(http::ResponseWriter& w, http::Request& r) { renderSimplePage("static/about", w, r); }

void RegisterUserGet(http::ResponseWriter& w, http::Request& r) { renderSimplePage("creation/new-account", w, r); }

void SystemSettingsGet(http::ResponseWriter& w, http::Request& r) { renderSimplePage("system/settings", w, r); }

Outcome CreateProjectGet(const Entities& /*e*/, http::ResponseWriter& w, http::Request& r) {
  renderSimplePage("creation/new-project", w, r);
  return Answered();
}

Body ShowGroupGet(const Stores& stores) {
  return [users = Require(stores.users, "ShowGroupGet", "users")](const Entities& /*e*/, http::ResponseWriter& w,
                                                                  http::Request& r) -> Outcome {
    auto list = users->List();
    if (!list.Ok()) return list.Err();
    context::Context data = context::New();
    data.WithUserInformation(r).With(kUsersKey,
                                     std::make_shared<const std::vector<domain::user::User>>(std::move(*list)));
    renderPage("creation/new-group", data, w, r);
    return Answered();
  };
}

void ParseMarkdown(http::ResponseWriter& w, http::Request& r) {
  const std::string* text = previewText(w, r);
  if (text == nullptr) return;
  writeHTML(w, util::ParseMarkdown(*text));
}

void Sanitize(http::ResponseWriter& w, http::Request& r) {
  const std::string* text = previewText(w, r);
  if (text == nullptr) return;
  writeHTML(w, util::Sanitize(*text));
}

}  // namespace vnx::web::handler::display
