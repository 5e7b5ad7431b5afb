#include <string>
#include <utility>
#include <vector>

#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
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

}  // namespace

void AboutGet(http::ResponseWriter& w, http::Request& r) { renderSimplePage("static/about", w, r); }

void RegisterUserGet(http::ResponseWriter& w, http::Request& r) { renderSimplePage("creation/new-account", w, r); }

void SystemSettingsGet(http::ResponseWriter& w, http::Request& r) { renderSimplePage("system/settings", w, r); }

void CreateProjectGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.User == nullptr) {
    c.Err.Respond(w);
    return;
  }
  renderSimplePage("creation/new-project", w, r);
}

http::Handler ShowGroupGet(const Stores& stores) {
  return [users = Require(stores.users, "ShowGroupGet", "users")](http::ResponseWriter& w, http::Request& r) {
    auto list = users->List();
    if (!list.Ok()) {
      errors::Handle(list.Err(), w, r);
      return;
    }
    context::Context data = context::New();
    data.WithUserInformation(r).With(kUsersKey, std::make_shared<const std::vector<domain::user::User>>(
                                                    std::move(*list)));
    renderPage("creation/new-group", data, w, r);
  };
}

void ParseMarkdown(http::ResponseWriter& w, http::Request& r) { writeHTML(w, util::ParseMarkdown(r.FormValue(kTextKey))); }

void Sanitize(http::ResponseWriter& w, http::Request& r) { writeHTML(w, util::Sanitize(r.FormValue(kTextKey))); }

}  // namespace vnx::web::handler::display
