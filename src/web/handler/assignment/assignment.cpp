#include "web/handler/assignment/assignment.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/http/response.h"
#include "web/errors/errors.h"
#include "web/handler/form_input.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::assignment {

namespace base = platform::base;
namespace http = platform::http;
namespace task = domain::task;
using domain::id::TestKind;
using domain::user::User;

namespace {

constexpr std::string_view kTestersKey = "newtesters";
constexpr std::string_view kFailedTitle = "assignment failed";
constexpr std::string_view kFailedMessage = "We were unable to assign the requested user as tester.";

base::Result<std::vector<std::string>> testerNames(const http::Request& r) {
  auto json = ReadFirstJsonValue(r.FormValue(kTestersKey));
  if (!json.Ok()) return std::move(json).Err();
  if (!json->is_array()) return base::Error("json: cannot read a non-array value into the list of testers");
  std::vector<std::string> names;
  names.reserve(json->size());
  for (const auto& name : *json) {
    if (!name.is_string()) return base::Error("json: cannot read a non-string value into the name of a tester");
    names.push_back(name.get<std::string>());
  }
  return names;
}

Body testerPut(const Stores& stores, std::string_view handler, TestKind kind) {
  return [us = Require(stores.users, handler, "users"),
          taskListAdder = Require(stores.taskListAdder, handler, "taskListAdder"),
          taskListGetter = Require(stores.taskListGetter, handler, "taskListGetter"),
          kind](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const bool isCase = kind == TestKind::Case;
    auto testers = getTesters(r, *us);
    if (!testers.Ok()) return testers.Err();
    // Only the record of this request: the assignment is not stored with
    // the test.
    auto set = isCase ? e.Case().SetTestersOfTestCase(*testers) : e.Sequence().SetTestersOfTestSequence(*testers);
    if (!set.Ok()) return set.Err();

    if (auto added = createTaskForTesters(*taskListAdder, *taskListGetter, e.Shared(), *testers, task::Type::Assignment,
                                          isCase ? task::ReferenceType::Case : task::ReferenceType::Sequence);
        !added.Ok()) {
      return AsTestGone(r, kind, added.Err());
    }
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace

base::Result<std::vector<User>> getTesters(const http::Request& r, const store::UserRetriever& us) {
  auto names = testerNames(r);
  // A list that cannot be read is the client's fault, as for every other
  // action: 400, nothing assigned.
  if (!names.Ok()) return UnreadableInput(r, "the testers", names.Err());
  std::vector<User> testers;
  testers.reserve(names->size());
  for (const std::string& name : *names) {
    auto user = us.Get(domain::id::ActorID(name));
    if (!user.Ok()) return std::move(user).Err();
    if (!user->has_value()) {
      // The name the user typed is said back, so that one message tells
      // which of several names went wrong.
      const std::string message =
          fmt::format("{} There is no account named “<bdi>{}</bdi>”.", kFailedMessage, http::HTMLEscape(name));
      // The client's fault, as for the member routes: 400, nothing assigned.
      return errors::ConstructStd(http::kStatusBadRequest, kFailedTitle, message, &r)
          .WithLogf("Unable to get the user with id {}!", name)
          .WithStackTrace(1)
          .WithRequestDump(r)
          .Finish();
    }
    testers.push_back(std::move(**user));
  }
  return testers;
}

base::Result<void> createTaskForTesters(const TaskListAdder& taskListAdder, const TaskListGetter& taskListGetter,
                                        const ContextEntities& c, const std::vector<User>& testers, task::Type taskType,
                                        task::ReferenceType referenceType) {
  const bool isCase = referenceType == task::ReferenceType::Case;
  const std::string& reference = isCase ? c.Case->Name : c.Sequence->Name;
  const domain::id::ActorID author(c.User != nullptr ? c.User->Name : std::string());
  // Saved together in one transaction: an assignment of several testers
  // stores the task of every one of them, or (cut short) of none.
  std::vector<task::List> lists;
  lists.reserve(testers.size());
  for (const User& tester : testers) {
    auto list = taskListGetter.Get(tester.Name);
    if (!list.Ok()) return std::move(list).Err();
    task::List loaded = list->value_or(task::NewList(tester.Name));
    loaded.AddItem(author, c.Project->ID(), taskType, referenceType, reference, base::Time());
    // Only the new item is saved, without the index it was numbered with:
    // the store gives it the next free index of the list as stored, so an
    // assignment that saved meanwhile neither loses this item nor shares
    // its index, and no stale copy of the other items is written back.
    task::List added = task::NewList(tester.Name);
    added.Tasks.push_back(std::move(loaded.Tasks.back()));
    added.Tasks.back().Index = -1;
    // The item names the records this request loaded by their rows: a
    // rename meanwhile changes nothing of what it is about, and a test or
    // project deleted meanwhile gets no item.
    added.Tasks.back().ProjectRowID = c.Project->Id;
    added.Tasks.back().Reference.RowID = isCase ? c.Case->Id : c.Sequence->Id;
    lists.push_back(std::move(added));
  }
  return taskListAdder.AddAll(lists);
}

Body CasePut(const Stores& stores) { return testerPut(stores, "CasePut", TestKind::Case); }
Body SequencePut(const Stores& stores) { return testerPut(stores, "SequencePut", TestKind::Sequence); }

}  // namespace vnx::web::handler::assignment
