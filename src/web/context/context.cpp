/*
 * Builds the map of named values behind a page, with Put as the one place that inserts. A With
 * call either ends in Put or, for a value that is no value, adds nothing. A key that Put finds
 * taken is logged and ends in a thrown AbortWithValue with the same text. WithUserInformation
 * reads what the middleware attached to the request, so it has to run after that.
 */
#include "web/context/context.h"

#include <fmt/format.h>

#include "config/config.h"
#include "domain/contextdomain/contextdomain.h"
#include "domain/project/project.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"
#include "web/httputil/httputil.h"
#include "web/middleware/context.h"

namespace vnx::web::context {

namespace base = platform::base;
namespace project = domain::project;
namespace user = domain::user;

std::string DuplicateKeyText(std::string_view key, const tmpl::Value& old, const tmpl::Value& added) {
  return fmt::format(
      "Context error: Tried adding a value with key '{}' that already existed: Value {} would be overriden by value "
      "{}!",
      key, old.Print(), added.Print());
}

Context& Context::With(std::string_view key, tmpl::Value value) {
  if (value.IsNull()) {
    // A key already present is still a fault, whatever comes with it.
    if (const tmpl::Value* old = Get(key)) {
      std::string text = DuplicateKeyText(key, *old, value);
      base::LogPrint(text);
      throw base::AbortWithValue(std::move(text));
    }
    return *this;
  }
  return Put(key, std::move(value));
}

Context& Context::Put(std::string_view key, tmpl::Value value) {
  // try_emplace leaves the entry of a taken key as it was. The value goes in as a copy, not moved,
  // because the message below still prints it.
  auto [it, added] = values_->try_emplace(std::string(key), value);
  if (!added) {
    std::string text = DuplicateKeyText(key, it->second, value);
    base::LogPrint(text);
    throw base::AbortWithValue(std::move(text));
  }
  return *this;
}

const tmpl::Value* Context::Get(std::string_view key) const {
  auto it = values_->find(key);
  return it == values_->end() ? nullptr : &it->second;
}

Context& Context::WithUserInformation(const platform::http::Request& r) {
  // An entry with an empty user passes this check; only a request without the entry stops here.
  if (!r.HasValue(middleware::kUserKey)) {
    base::LogPrintf(
        "Recieved request with no signed in user attached to it. Assuming user is not signed in.\nRequest was:\n{}",
        httputil::DumpRequest(r));
    return Put(kSignedInKey, false);
  }
  std::shared_ptr<user::User> signedIn = middleware::FromContext<user::User>(r, middleware::kUserKey);
  std::shared_ptr<project::Project> proj = middleware::FromContext<project::Project>(r, middleware::kProjectKey);

  bool member = signedIn != nullptr && proj != nullptr && proj->UserMembers.contains(signedIn->ID());
  Put(kSignedInKey, signedIn != nullptr);
  // Put and not With: an empty user converts to a Value whose IsNull holds, which
  // With(tmpl::Value) would drop, leaving visitors without the key.
  Put(kUserKey, tmpl::ValueOf(std::shared_ptr<const user::User>(signedIn)));
  Put(kMemberKey, member);
  // Either pointer may be null here: no project, or nobody signed in.
  With(kProjectPermissionsKey, project::GetPermissions(proj.get(), signedIn.get()));
  return *this;
}

Context New() {
  Context c;
  c.With(kVersionKey, config::GetProductVersion());
  c.With(kSystemSettingsKey, domain::contextdomain::GetGlobalSystemSettings());
  return c;
}

}  // namespace vnx::web::context
