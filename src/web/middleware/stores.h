#pragma once

// The store operations the middleware steps read through, one narrow
// interface each. The stores (and the session store) have these operations
// under the same names; Adapt hands a store out under one of the interfaces:
//
//   auto users = std::make_shared<const store::usersSQL>(engine);
//   middleware::Container(middleware::Adapt<middleware::UserRetriever>(users),
//                         middleware::Adapt<middleware::GroupRetriever>(groups));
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

class ProjectStore {
 public:
  virtual ~ProjectStore() = default;
  virtual base::Result<std::optional<domain::project::Project>> Get(const domain::id::ProjectID& id) const = 0;
};

class TestCaseStore {
 public:
  virtual ~TestCaseStore() = default;
  // The case with all its versions, newest first.
  virtual base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID& id) const = 0;
};

class TestSequenceStore {
 public:
  virtual ~TestSequenceStore() = default;
  // The sequence with all its versions, newest first.
  virtual base::Result<std::optional<domain::test::Sequence>> Get(const domain::id::TestID& id) const = 0;
};

class CaseProtocolStore {
 public:
  virtual ~CaseProtocolStore() = default;
  // Every stored protocol of the case, of all its versions.
  virtual base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const = 0;
};

class SequenceProtocolStore {
 public:
  virtual ~SequenceProtocolStore() = default;
  // Every stored protocol of the sequence, of all its versions.
  virtual base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const = 0;
};

// StoreAdapter<Interface, Store> forwards the interface's operations to a
// store that has them; one specialisation per interface.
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

template <class Store>
class StoreAdapter<ProjectStore, Store> final : public ProjectStore {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::project::Project>> Get(const domain::id::ProjectID& id) const override {
    return s_->Get(id);
  }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<TestCaseStore, Store> final : public TestCaseStore {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::test::Case>> Get(const domain::id::TestID& id) const override {
    return s_->Get(id);
  }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<TestSequenceStore, Store> final : public TestSequenceStore {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::optional<domain::test::Sequence>> Get(const domain::id::TestID& id) const override {
    return s_->Get(id);
  }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<CaseProtocolStore, Store> final : public CaseProtocolStore {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::vector<domain::test::CaseExecutionProtocol>> GetCaseExecutionProtocols(
      const domain::id::TestID& id) const override {
    return s_->GetCaseExecutionProtocols(id);
  }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<SequenceProtocolStore, Store> final : public SequenceProtocolStore {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::vector<domain::test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const domain::id::TestID& id) const override {
    return s_->GetSequenceExecutionProtocols(id);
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
