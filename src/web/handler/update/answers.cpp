/*
 * Builds the error answers for an edit of a case or sequence that is refused or whose save fails.
 * StaleEdit, RefuseRenamedMeanwhile and UnreadableEdit serve refusals that need no attempt to
 * save, while SaveFailed sorts the error the store returned and picks the answer for it. A version
 * found stale before the save and a conflict found during it both go through staleAnswer, so the
 * client reads the same words either way. The answers built here also carry a log text, the
 * caller's location and a dump of the request.
 */
#include "web/handler/update/answers.h"

#include <string>

#include <fmt/format.h>

#include "domain/id/bad_request.h"
#include "platform/base/strconv.h"
#include "platform/http/response.h"

#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"
#include "web/middleware/middleware.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;
using domain::id::TestKind;

namespace {

// The texts of a failed save, as each kind of record has always shown and
// logged them.
struct SaveFailureTexts {
  std::string_view renameTitle;
  // Ends in "our " because SaveFailed appends the issue tracker link and a full stop; editMessage
  // is completed the same way.
  std::string_view renameMessage;
  std::string_view editMessage;
  std::string_view renameLog;
  // Follows the old identifiers in the log: a sequence's line ends with a full stop, a case's line
  // with nothing.
  std::string_view renameLogEnd;
  std::string_view editLog;
};

// Both sets are static, so the returned reference stays valid after the call. Any kind other than
// Case gets the sequence texts.
const SaveFailureTexts& saveFailureTexts(TestKind what) {
  static constexpr SaveFailureTexts kCase{
      "Unable to rename test case",
      "We were unable to successfully rename your test case. If you believe this is a bug please contact us via "
      "our ",
      "We were unable to apply the changes you requested for your testcase. If you believe this is a bug please "
      "contact us via our ",
      "Couldn't rename testcase ",
      "",
      "Couldn't update testcase ",
  };
  static constexpr SaveFailureTexts kSequence{
      "Unable to rename test sequence",
      "We were unable to successfully rename your test sequence. If you believe this is a bug please contact us "
      "via our ",
      "We were unable to apply the changes you requested for your test sequence. If you believe this is a bug "
      "please contact us via our ",
      "Couldn't rename test sequence ",
      ".",
      "Couldn't update test sequence ",
  };
  return what == TestKind::Case ? kCase : kSequence;
}

// The 409 of an edit that a newer version (or, `deleted`, the deletion of
// the record) came before; the caller adds the log.
errors::HandlerErrorConstructor staleAnswer(TestKind what, const http::Request& r, bool deleted) {
  const std::string_view kind = domain::id::TestKindName(what);
  return errors::ConstructStd(
      http::kStatusConflict, "Your edit is based on an old version.",
      deleted ? fmt::format("It seems someone deleted this {} while you were editing it, so nothing was saved.", kind)
              : fmt::format("It seems someone saved a newer version of this {} while you were editing it, so "
                            "nothing was saved. Please open the {} again and apply your changes to its newest "
                            "version.",
                            kind, kind),
      &r);
}

// The stale-edit answer to a save that the store found in conflict with
// another save, or with the deletion of the record.
base::Error staleSave(TestKind what, const http::Request& r, const base::Error& cause, std::source_location where) {
  const std::string_view kind = domain::id::TestKindName(what);
  const bool deleted = store::IsGone(cause);
  auto answer = staleAnswer(what, r, deleted);
  if (deleted) {
    answer.WithLogf("The {} was deleted before the edit was saved.", kind).WithCause(cause);
  } else {
    answer.WithLogf("Another save of the {} came first.", kind).WithCause(cause);
  }
  return answer.WithStackTrace(2, where).WithRequestDump(r).Finish();
}

}  // namespace

// Passes false for the deletion, since the caller has a newest version to compare with. With
// edited 1 and newest 2 the log names both numbers, while the client's text names neither.
base::Error StaleEdit(TestKind what, const http::Request& r, EditedVersions versions, std::source_location where) {
  return staleAnswer(what, r, false)
      .WithLogf("The client edited version {} of a {} whose newest version is {}.", versions.edited,
                domain::id::TestKindName(what), versions.newest)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

base::Result<void> RefuseRenamedMeanwhile(TestKind what, const http::Request& r, std::string_view name,
                                          std::source_location where) {
  // Only a request addressed by run is compared; any other passes here without a check.
  if (!middleware::AddressedByRun(r)) return base::Success();
  const std::string_view param = what == TestKind::Case ? middleware::kTestCaseParam : middleware::kTestSequenceParam;
  // A request without this path value has nothing to compare and passes too. The comparison is
  // exact, so a change of letter case or spacing alone counts as a rename.
  if (!r.HasPathValue(param) || r.PathValue(param) == name) return base::Success();
  const std::string_view kind = domain::id::TestKindName(what);
  // The new name was entered by a user and lands in the HTML message, so it is escaped there; the
  // log quotes both names instead.
  return errors::ConstructStd(
             http::kStatusConflict, "Your edit is based on an old version.",
             fmt::format("It seems someone renamed this {} to {} while you were editing it, so nothing was saved. "
                         "Please open the {} again and apply your changes to it.",
                         kind, http::HTMLEscape(name), kind),
             &r)
      .WithLogf("The client edited the {} {}, which another save renamed to {}.", kind, base::Quote(r.PathValue(param)),
                base::Quote(name))
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

base::Error UnreadableEdit(TestKind what, const http::Request& r, const base::Error& cause,
                           std::source_location where) {
  const std::string_view kind = domain::id::TestKindName(what);
  return errors::ConstructStd(http::kStatusBadRequest, "Couldn't read your edit.",
                              fmt::format("The changes to the {} couldn't be read from your request. If you believe "
                                          "this is a bug please contact us via our {}.",
                                          kind, IssueTrackerLink()),
                              &r)
      .WithLogf("The client sent an edit of a {} that cannot be read.", kind)
      .WithCause(cause)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

base::Error SaveFailed(const FailedEdit& edit, const base::Error& cause, const http::Request& r,
                       std::source_location where) {
  // Answered by the handler's outcome: nothing was saved, and the client
  // is to choose the sequence's cases again.
  if (cause.As<store::ChosenCaseGone>() != nullptr) return cause;
  // Conflicts and deletions are sorted out before the general 500. staleSave asks IsGone again to
  // choose its wording.
  if (store::IsConflict(cause)) return staleSave(edit.what, r, cause, where);
  if (store::IsGone(cause)) {
    // An edit that named its version was made on a record that existed then, so the deletion is
    // told as a stale edit (409); without a version it is answered as a record that does not
    // exist.
    if (edit.namedVersion) return staleSave(edit.what, r, cause, where);
    return TestGone(r, edit.what, cause, where);
  }
  // A broken rule already carries its own answer to the client, which a 500 built around it would
  // replace.
  if (cause.As<domain::id::RuleViolation>() != nullptr) return cause;
  const SaveFailureTexts& t = saveFailureTexts(edit.what);
  // A pure rename is logged under the identifiers from before the edit. An edit with new content
  // is logged under those from after it, even when it renamed the record as well.
  auto answer = edit.renameOnly
                    ? errors::ConstructStd(http::kStatusInternalServerError, t.renameTitle,
                                           std::string(t.renameMessage) + IssueTrackerLink() + ".", &r)
                          .WithLog(fmt::format("{}{}{}", t.renameLog, edit.oldID, t.renameLogEnd))
                    : errors::ConstructStd(http::kStatusInternalServerError, "Couldn't execute your edit as requested.",
                                           std::string(t.editMessage) + IssueTrackerLink() + ".", &r)
                          .WithLog(fmt::format("{}{}.", t.editLog, edit.newID));
  return answer.WithStackTrace(2, where).WithCause(cause).WithRequestDump(r).Finish();
}

}  // namespace vnx::web::handler::update
