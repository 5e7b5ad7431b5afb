#pragma once

// The store values of the route table, built once at start-up on the shared
// database engine, and the adapters that hand the session store and the
// user store out under the narrow interfaces of the handlers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/group_sql.h"
#include "store/owner_sql.h"
#include "store/project_sql.h"
#include "store/system_settings_sql.h"
#include "store/user_sql.h"
#include "web/handler/usersession/usersession.h"
#include "web/middleware/stores.h"
#include "web/routing/files.h"
#include "web/sessions/sessions.h"

namespace vnx::web::routing {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

// Stand in for the stores that are not part of the program yet: every
// lookup fails with an error naming the store, so the routes that need one
// answer with their loading error instead of a page.
class pendingStore {
 protected:
  explicit pendingStore(std::string name) : name_(std::move(name)) {}
  base::Error missing() const { return base::Error("the " + name_ + " store is not available yet"); }

 private:
  std::string name_;
};

class pendingProjects final : pendingStore, public middleware::ProjectStore, public projectSource {
 public:
  pendingProjects() : pendingStore("project") {}
  base::Result<std::optional<domain::project::Project>> Get(const domain::id::ProjectID&) const override {
    return missing();
  }
  base::Result<std::vector<domain::project::Project>> ListAll() const override { return missing(); }
};

class pendingCases final : pendingStore, public middleware::TestCaseStore {
 public:
  pendingCases() : pendingStore("test case") {}
  base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID&) const override { return missing(); }
};

class pendingSequences final : pendingStore, public middleware::TestSequenceStore {
 public:
  pendingSequences() : pendingStore("test sequence") {}
  base::Result<std::optional<domain::test::Sequence>> Get(const domain::id::TestID&) const override {
    return missing();
  }
};

class pendingProtocols final : pendingStore,
                               public middleware::CaseProtocolStore,
                               public middleware::SequenceProtocolStore {
 public:
  pendingProtocols() : pendingStore("protocol") {}
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID&) const override {
    return missing();
  }
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID&) const override {
    return missing();
  }
};

// The store values: each holds only the shared engine.
struct storeValues {
  std::shared_ptr<const store::usersSQL> users;
  std::shared_ptr<const store::groupsSQL> groups;
  std::shared_ptr<const store::ownersSQL> owners;
  std::shared_ptr<const store::systemSettingsSQL> systemSettings;
  // The project lists of the explore page.
  std::shared_ptr<const store::projectsSQL> projectLists;

  // Not part of the program yet: projectsSQL, casesSQL, sequencesSQL,
  // protocolsSQL, commentsSql and taskSQL. Until they are, the loading steps
  // of the project routes and the project files read these stand-ins.
  std::shared_ptr<const pendingProjects> projects = std::make_shared<const pendingProjects>();
  std::shared_ptr<const pendingCases> cases = std::make_shared<const pendingCases>();
  std::shared_ptr<const pendingSequences> sequences = std::make_shared<const pendingSequences>();
  std::shared_ptr<const pendingProtocols> protocols = std::make_shared<const pendingProtocols>();
};

// The store values on the engine.
storeValues newStoreValues(std::shared_ptr<platform::orm::Engine> engine);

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
  base::Result<void> EndFor(http::ResponseWriter& w, const http::Request& r) const override {
    return s_->EndFor(w, r);
  }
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

 private:
  std::shared_ptr<const store::Users> users_;
};

}  // namespace vnx::web::routing
