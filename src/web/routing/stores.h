#pragma once

// The store values of the route table, built once at start-up on the
// engine of the opened database, and the adapters that hand the session store and the
// user store out under the narrow interfaces of the handlers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/case_sql.h"
#include "store/comment_sql.h"
#include "store/group_sql.h"
#include "store/owner_sql.h"
#include "store/project_files_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/project_sql.h"
#include "store/system_settings_sql.h"
#include "store/task_sql.h"
#include "store/user_sql.h"
#include "web/handler/usersession/usersession.h"
#include "web/middleware/stores.h"
#include "web/routing/files.h"
#include "web/sessions/sessions.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

// The project store as the source of the project files' permissions.
class projectFilesSource final : public projectSource {
 public:
  explicit projectFilesSource(std::shared_ptr<const store::projectFilesSQL> files) : files_(std::move(files)) {}
  base::Result<std::optional<domain::project::Project>> GetByRowID(int64_t id) const override {
    return files_->GetByRowID(id);
  }
  base::Result<std::vector<domain::project::Project>> InNameFolder(const std::string& ownerFolder,
                                                                   const std::string& projectFolder) const override {
    return files_->InNameFolder(ownerFolder, projectFolder);
  }

 private:
  std::shared_ptr<const store::projectFilesSQL> files_;
};

// The store values: each holds only the engine they were built on.
struct storeValues {
  std::shared_ptr<const store::usersSQL> users;
  std::shared_ptr<const store::groupsSQL> groups;
  std::shared_ptr<const store::ownersSQL> owners;
  std::shared_ptr<const store::systemSettingsSQL> systemSettings;
  // The project lists of the explore page.
  std::shared_ptr<const store::projectsSQL> projectLists;

  std::shared_ptr<const store::projectsSQL> projects;
  std::shared_ptr<const store::projectFilesSQL> projectFiles;
  std::shared_ptr<const store::casesSQL> cases;
  std::shared_ptr<const store::sequencesSQL> sequences;
  std::shared_ptr<const store::protocolsSQL> protocols;
  std::shared_ptr<const store::commentsSql> comments;
  std::shared_ptr<const store::taskSQL> tasks;
};

// The store values on the engine (which may be null for a table that
// serves nothing).
storeValues newStoreValues(const std::shared_ptr<platform::orm::Engine>& engine);

// The session store under the interfaces of the sign-in and of the session
// step.
class sessionHandler final : public handler::usersession::Handler, public middleware::SessionHandler {
 public:
  explicit sessionHandler(std::shared_ptr<const sessions::Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::user::User>> GetCurrent(const http::Request& r) const override {
    return s_->GetCurrent(r);
  }
  base::Result<void> StartFor(http::ResponseWriter& w, const http::Request& r,
                              const domain::user::User& user) const override {
    return s_->StartFor(w, r, user);
  }
  base::Result<void> EndFor(http::ResponseWriter& w, const http::Request& r) const override { return s_->EndFor(w, r); }
  const sessions::Store& Sessions() const { return *s_; }

 private:
  std::shared_ptr<const sessions::Store> s_;
};

// The user store as the sign-in's credential check.
class credentialCheck final : public handler::usersession::Auth {
 public:
  explicit credentialCheck(std::shared_ptr<const store::Users> users) : users_(std::move(users)) {}
  base::Result<std::optional<domain::user::User>> Validate(const std::string& identifier,
                                                           const std::string& password) const override {
    return users_->Validate(identifier, password);
  }
  base::Result<std::optional<domain::user::User>> SignInAccount(const std::string& identifier) const override {
    return users_->SignInAccount(identifier);
  }

 private:
  std::shared_ptr<const store::Users> users_;
};

}  // namespace vnx::web::routing
