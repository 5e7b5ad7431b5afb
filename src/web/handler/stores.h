#pragma once

// The store operations the page handlers call, one narrow interface per
// kind of handler: the views the stores declare and implement themselves,
// so any store value is handed to a handler as it is.
//
// Lookups give the record, none when it does not exist (no error), or the
// error of a failed read.

#include <memory>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "store/case_store.h"
#include "store/comment_store.h"
#include "store/group_store.h"
#include "store/project_store.h"
#include "store/protocol_store.h"
#include "store/sequence_store.h"
#include "store/task_store.h"
#include "store/user_store.h"

namespace vnx::web::handler {

// Projects: ProjectPost, the member and role handlers, label and variant
// saving; ProjectDelete; ProjectsGet and MembersGet.
using ProjectAdder = store::ProjectAdder;
// Creation inserts only: a name taken meanwhile is refused, never overwritten.
using ProjectCreator = store::ProjectCreator;
using ProjectDeleter = store::ProjectDeleter;
using ProjectLister = store::ProjectLister;
// The dashboard reads its project anew.
using ProjectStore = store::ProjectStore;

// Task lists: tester assignment, GetTask, GetAsyncTaskTab, ItemPut.
using TaskListAdder = store::TaskListAdder;
using TaskListGetter = store::TaskListGetter;

// Test cases.
using TestCaseAdder = store::TestCaseAdder;
using TestCaseCreator = store::TestCaseCreator;
using TestCaseDeleter = store::TestCaseDeleter;
using TestCaseGetter = store::TestCaseGetter;
using TestCaseLabeler = store::TestCaseLabeler;
using TestCaseLister = store::TestCaseLister;
using TestCaseReader = store::TestCaseReader;
using TestCaseStreamer = store::TestCaseStreamer;
using TestCaseUpdater = store::TestCaseUpdater;

// Test sequences.
using TestSequenceAdder = store::TestSequenceAdder;
using TestSequenceCreator = store::TestSequenceCreator;
using TestSequenceDeleter = store::TestSequenceDeleter;
using TestSequenceLabeler = store::TestSequenceLabeler;
using TestSequenceLister = store::TestSequenceLister;
using TestSequenceReader = store::TestSequenceReader;
using TestSequenceStreamer = store::TestSequenceStreamer;
using TestSequenceUpdater = store::TestSequenceUpdater;

// Protocols: the protocol pages, the dashboard, the JSON lists, the PDFs.
using CaseProtocolLister = store::CaseProtocolLister;
using CaseProtocolStore = store::CaseProtocolStore;
using SequenceProtocolStore = store::SequenceProtocolStore;
using SequenceProtocolLister = store::SequenceProtocolLister;
using CaseProtocolReader = store::CaseProtocolReader;
using CaseProtocolStreamer = store::CaseProtocolStreamer;
using SequenceProtocolReader = store::SequenceProtocolReader;
using SequenceProtocolStreamer = store::SequenceProtocolStreamer;

// CaseCommentPut, SequenceCommentPut.
using CommentAdder = store::CommentAdder;

// Groups and users: GroupPost, GroupsGet, and UsersGet, MembersGet and
// ShowGroupGet.
using GroupAdder = store::GroupAdder;
using GroupCreator = store::GroupCreator;
using GroupLister = store::GroupLister;
using UserLister = store::UserLister;
// The member handlers look users up by name.
using UserRetriever = store::UserRetriever;

// The store a handler needs from its family's dependency record. A route
// table that leaves it out is at fault, and the handler's constructor says
// so at start-up, before the server listens, instead of the first request
// following a null pointer.
template <class Interface>
std::shared_ptr<const Interface> Require(std::shared_ptr<const Interface> store, std::string_view handler,
                                         std::string_view field) {
  if (store == nullptr) {
    throw std::logic_error(fmt::format("{} is built without the store \"{}\" it needs", handler, field));
  }
  return store;
}

// The same of what the route table shares between the handlers beside the
// stores, which they change (the places of the lists' batches read ahead).
template <class Shared>
std::shared_ptr<Shared> RequireShared(std::shared_ptr<Shared> shared, std::string_view handler,
                                      std::string_view field) {
  if (shared == nullptr) {
    throw std::logic_error(fmt::format("{} is built without the \"{}\" it needs", handler, field));
  }
  return shared;
}

}  // namespace vnx::web::handler
