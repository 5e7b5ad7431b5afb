#pragma once

// The store operations the page handlers call, one narrow interface per
// kind of handler. Most are the views the stores declare themselves and
// implement; the others are declared here, and Adapt hands a store out
// under one of them:
//
//   handler::Adapt<handler::UserLister>(std::make_shared<const store::usersSQL>(engine))
//
// Lookups give the record, none when it does not exist (no error), or the
// error of a failed read.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/group/group.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "store/case_sql.h"
#include "store/comment_sql.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/task_sql.h"

namespace vnx::web::handler {

namespace base = vnx::platform::base;

// Projects: ProjectPost, the member and role handlers, label and variant
// saving; ProjectDelete; ProjectsGet and MembersGet.
using ProjectAdder = store::ProjectAdder;
using ProjectDeleter = store::ProjectDeleter;
using ProjectLister = store::ProjectLister;

// Task lists: tester assignment, GetTask, GetAsyncTaskTab, ItemPut.
using TaskListAdder = store::TaskListAdder;
using TaskListGetter = store::TaskListGetter;

// Test cases.
using TestCaseAdder = store::TestCaseAdder;
using TestCaseDeleter = store::TestCaseDeleter;
using TestCaseGetter = store::TestCaseGetter;
using TestCaseLister = store::TestCaseLister;
using TestCaseUpdater = store::TestCaseUpdater;

// Test sequences.
using TestSequenceAdder = store::TestSequenceAdder;
using TestSequenceDeleter = store::TestSequenceDeleter;
using TestSequenceLister = store::TestSequenceLister;
using TestSequenceUpdater = store::TestSequenceUpdater;

// Protocols: the protocol pages, the dashboard, the JSON lists, the PDFs.
using CaseProtocolLister = store::CaseProtocolLister;
using SequenceProtocolLister = store::SequenceProtocolLister;

// CaseCommentPut, SequenceCommentPut.
using CommentAdder = store::CommentAdder;

// GroupPost.
class GroupAdder {
 public:
  virtual ~GroupAdder() = default;
  virtual base::Result<void> Add(const domain::group::Group& group) const = 0;
};

// GroupsGet.
class GroupLister {
 public:
  virtual ~GroupLister() = default;
  virtual base::Result<std::vector<domain::group::Group>> List() const = 0;
};

// UsersGet, MembersGet, ShowGroupGet.
class UserLister {
 public:
  virtual ~UserLister() = default;
  virtual base::Result<std::vector<domain::user::User>> List() const = 0;
};

// StoreAdapter<Interface, Store> forwards the interface's operations to a
// store that has them; one specialisation per interface declared here.
template <class Interface, class Store>
class StoreAdapter;

template <class Store>
class StoreAdapter<GroupAdder, Store> final : public GroupAdder {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<void> Add(const domain::group::Group& group) const override { return s_->Add(group); }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<GroupLister, Store> final : public GroupLister {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::vector<domain::group::Group>> List() const override { return s_->List(); }

 private:
  std::shared_ptr<const Store> s_;
};

template <class Store>
class StoreAdapter<UserLister, Store> final : public UserLister {
 public:
  explicit StoreAdapter(std::shared_ptr<const Store> s) : s_(std::move(s)) {}
  base::Result<std::vector<domain::user::User>> List() const override { return s_->List(); }

 private:
  std::shared_ptr<const Store> s_;
};

// The store under the interface: itself when it implements it, otherwise an
// adapter sharing the store. Null gives null.
template <class Interface, class Store>
std::shared_ptr<const Interface> Adapt(std::shared_ptr<Store> store) {
  if (store == nullptr) return nullptr;
  if constexpr (std::is_convertible_v<const Store*, const Interface*>) {
    return store;
  } else {
    return std::make_shared<const StoreAdapter<Interface, std::remove_const_t<Store>>>(std::move(store));
  }
}

}  // namespace vnx::web::handler
