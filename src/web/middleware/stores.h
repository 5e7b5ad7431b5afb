#pragma once

// The store operations the middleware steps read through, one narrow
// interface each. Most are views the stores declare and implement; for the
// others the stores (and the session store) have the operations under the
// same names, and Adapt hands a store out under the interface:
//
//   auto users = std::make_shared<const store::usersSQL>(engine);
//   middleware::Container(middleware::Adapt<middleware::UserRetriever>(users),
//                         middleware::Adapt<middleware::GroupRetriever>(groups));
//   middleware::Project(std::make_shared<const store::projectsSQL>(engine));
//
// Lookups give the record, none when it does not exist (no error), or the
// error of a failed read.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/group/group.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "store/case_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"

namespace vnx::web::middleware {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

class SessionHandler {
 public:
  virtual ~SessionHandler() = default;
  // The signed-in user of the request, or none; an error for a session
  // cookie that cannot be read or names a user that cannot be found.
  virtual base::Result<std::optional<domain::user::User>> GetCurrent(const http::Request& r) const = 0;
};

class UserRetriever {
 public:
  virtual ~UserRetriever() = default;
  virtual base::Result<std::optional<domain::user::User>> Get(const domain::id::ActorID& id) const = 0;
};

class GroupRetriever {
 public:
  virtual ~GroupRetriever() = default;
  virtual base::Result<std::optional<domain::group::Group>> Get(const domain::id::ActorID& id) const = 0;
};

// The views the stores declare and implement themselves.
using ProjectStore = store::ProjectStore;                    // Get(ProjectID)
using TestCaseStore = store::TestCaseStore;                  // Get(TestID): all versions, newest first
using TestSequenceStore = store::TestSequenceStore;          // Get(TestID): all versions, newest first
using CaseProtocolStore = store::CaseProtocolStore;          // GetCaseExecutionProtocols(TestID)
using SequenceProtocolStore = store::SequenceProtocolStore;  // GetSequenceExecutionProtocols(TestID)

// StoreAdapter<Interface, Store> forwards the interface's operations to a
// store that has them; one specialisation per interface declared here.
template <class Interface, class Store>
class StoreAdapter;

template <class Store>
class StoreAdapter<SessionHandler, Store> final : public SessionHandler {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::user::User>> GetCurrent(const http::Request& r) const override {
    return s_->GetCurrent(r);
  }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<UserRetriever, Store> final : public UserRetriever {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::user::User>> Get(const domain::id::ActorID& id) const override {
    return s_->Get(id);
  }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<GroupRetriever, Store> final : public GroupRetriever {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::group::Group>> Get(const domain::id::ActorID& id) const override {
    return s_->Get(id);
  }

 private:
  std::shared_ptr<const Store> s_;
};

// The store under the interface: itself when it already implements it,
// otherwise an adapter sharing the store. Null gives null.
template <class Interface, class Store>
std::shared_ptr<const Interface> Adapt(std::shared_ptr<Store> store) {
  if (store == nullptr) return nullptr;
  if constexpr (std::is_convertible_v<const Store*, const Interface*>) {
    return store;
  } else {
    return std::make_shared<const StoreAdapter<Interface, std::remove_const_t<Store>>>(std::move(store));
  }
}

}  // namespace vnx::web::middleware
