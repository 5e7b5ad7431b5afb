/*
 * Applies a submitted edit form to a stored test sequence and answers with the page of the result.
 * The handler reads the form, refuses a sequence renamed in the meantime, and then has a copy of
 * the loaded sequence renamed, given a new version, or both. One store call takes the rename and
 * the version together, and an edit that changes nothing skips it. Errors before that call leave
 * the store and the loaded sequence as they were. The steps after it work on the edited copy,
 * since the loaded entity still has the old name and versions.
 */
#include "web/handler/update/sequence.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "domain/id/bad_request.h"
#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/base/unicode.h"
#include "web/errors/errors.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/handler/sequence_cases.h"
#include "web/handler/test_pages.h"
#include "web/handler/update/answers.h"
#include "web/handler/version.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::update {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;
using domain::id::TestKind;

namespace {

// Changes the sequence in place and may fail after the new name is set, so on an error the caller
// has to discard the object. updateTestSequence passes a copy for this reason.
base::Result<void> handleSequenceRename(test::Sequence& s, std::string_view entered,
                                        const domain::id::TestExistenceChecker& sequenceChecker) {
  // Trimmed as a new sequence's name is.
  const std::string name = base::NormalName(entered);
  // A name stored before in another form, sent back as it is, stays.
  if (name == s.Name || name == base::NormalName(s.Name)) return base::Success();
  s.Rename(name);
  // The ID is taken after the rename, so the checker judges the new name and not the old one.
  if (auto valid = s.ID().Validate(sequenceChecker); !valid.Ok()) return valid;
  if (auto clean = RefuseControlCharacters(name); !clean.Ok()) return clean;
  // Each version holds the ID of its sequence and would otherwise still point to the old name.
  for (test::SequenceVersion& v : s.SequenceVersions) v.Testsequence = s.ID();
  return base::Success();
}

// The edited sequence: a copy of the loaded one, renamed and with a new
// version in front where the input asks for them, and saved.
base::Result<test::Sequence> updateTestSequence(const http::Request& r, const TestCaseGetter& t,
                                                const TestSequenceUpdater& tsu,
                                                const domain::id::TestExistenceChecker& sequenceChecker,
                                                const test::Sequence& loaded, const testSequenceEditInput& input) {
  const TestSequenceInput& in = input.TestSequenceInput;
  // Taken before the rename: the save needs it to find the stored sequence, and the test for a
  // rename below compares against it.
  const domain::id::TestID oldID = loaded.ID();
  test::Sequence s = loaded;
  if (auto renamed = handleSequenceRename(s, in.InputTestSequenceName, sequenceChecker); !renamed.Ok()) {
    return std::move(renamed).Err();
  }
  // The calls of front() below need at least one version.
  if (s.SequenceVersions.empty()) return NoSequenceVersions(r, oldID);
  const int32_t newest = s.SequenceVersions.front().VersionNr;
  // Zero means the form named no version, and the check is skipped. With 4 as the newest, an edit
  // of 3 is refused and an edit of 4 goes on.
  if (input.EditedVersion != 0 && input.EditedVersion != newest) {
    return StaleEdit(TestKind::Sequence, r, {.edited = input.EditedVersion, .newest = newest});
  }

  auto names = SplitCaseNames(in.InputTestSequenceTestCase, r);
  if (!names.Ok()) return std::move(names).Err();
  // The new version is the newest with the entered content laid over it.
  // Cases compare by their names, so the named ones stand in for the cases
  // until a change is found, and only then are the cases loaded.
  test::SequenceContent content{
      .Description = in.InputTestSequenceDescription, .Preconditions = in.InputTestSequencePreconditions, .Cases = {}};
  content.Cases.reserve(names->size());
  for (const std::string& name : *names) content.Cases.emplace_back().Name = name;
  test::SequenceVersion next = test::WithContent(s.SequenceVersions.front(), std::move(content));
  const bool changed = !test::SameVersion(next, s.SequenceVersions.front());
  if (changed) {
    // Read only when the content changed, so a mere rename succeeds whatever the form sends for
    // this field.
    auto isMinor = base::ParseBool(input.IsMinor);
    if (!isMinor.Ok()) return InvalidIsMinor(r, input.IsMinor, isMinor.Err());
    auto cases = LoadChosenCases(t, s.Project, *names, r);
    if (!cases.Ok()) return std::move(cases).Err();
    next.Cases = std::move(*cases);
    s.AddVersion(test::NewVersionFrom(
        std::move(next), {.VersionNr = s.NextVersionNr(), .IsMinor = *isMinor, .Message = input.InputCommitMessage},
        s.ID()));
  }
  const bool renamed = s.Name != oldID.Test();
  // From here on at least one of the two is true, which is why !changed is enough to mark a save
  // as a mere rename below.
  if (!changed && !renamed) return s;
  if (auto saved = tsu.RenameAndAdd(oldID, s); !saved.Ok()) {
    return SaveFailed({.what = TestKind::Sequence,
                       .renameOnly = !changed,
                       .oldID = oldID.FieldString(),
                       .newID = s.ID().FieldString(),
                       .namedVersion = input.EditedVersion != 0},
                      saved.Err(), r);
  }
  return s;
}

}  // namespace

base::Result<testSequenceEditInput> getTestSequenceEditInput(const http::Request& r, std::source_location where) {
  auto in = GetTestSequenceInput(r, where);
  if (!in.Ok()) return std::move(in).Err();
  testSequenceEditInput input{.TestSequenceInput = std::move(*in),
                              .InputCommitMessage = r.FormValue(kCommitMessageKey),
                              .IsMinor = r.FormValue(kIsMinorKey)};
  if (const std::string& edited = r.FormValue(kEditedVersionKey); !edited.empty()) {
    input.EditedVersion = StringToInt(edited);
    // A sent "0" has to be refused here, because updateTestSequence would take it for no version
    // named and skip its check for a stale edit.
    if (input.EditedVersion < 1) {
      return UnreadableEdit(TestKind::Sequence, r,
                            base::Errorf("the edited version {} is no version number", base::Quote(edited)), where);
    }
  }
  return input;
}

// The caller passes the ID from before the rename, so the log names the stored sequence and not
// the name just entered.
base::Error NoSequenceVersions(const http::Request& r, const domain::id::TestID& id, std::source_location where) {
  return errors::ConstructStd(
             http::kStatusBadRequest, "Test sequence without versions.",
             "It seems your tried to edit a test sequence that wasn't created correctly. This is most likely a bug. "
             "If you want please contact us via our " +
                 IssueTrackerLink() + ".",
             &r)
      .WithLogf("The client tried to edit a test sequence that has no versions.\nThe id was: {}", id.FieldString())
      .WithStackTrace(2, where)
      .Finish();
}

// The text as sent goes into the log, quoted; the message for the user only says that it couldn't
// be read.
base::Error InvalidIsMinor(const http::Request& r, const std::string& text, const base::Error& cause,
                           std::source_location where) {
  return errors::ConstructStd(
             http::kStatusBadRequest, "Can't determine if edit is minor.",
             "We couldn't determine whether your edit was minor or not based on your request. This is most likely a "
             "bug. If you want please contact us via our " +
                 IssueTrackerLink() + ".",
             &r)
      .WithLogf("The client send invalid value for isMinor: {}.", base::Quote(text))
      .WithStackTrace(2, where)
      .WithCause(cause)
      .Finish();
}

Body SequencePut(const Stores& stores) {
  // The stores are looked up once, when the handler is built, and the lambda keeps them for all
  // its requests.
  return [t = Require(stores.caseGetter, "SequencePut", "caseGetter"),
          tsu = Require(stores.sequences, "SequencePut", "sequences"),
          sequenceChecker = Require(stores.sequenceNames, "SequencePut", "sequenceNames"),
          commentStore = Require(stores.comments, "SequencePut", "comments"),
          assignees = Require(stores.assignees, "SequencePut", "assignees")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    auto input = getTestSequenceEditInput(r);
    if (!input.Ok()) return input.Err();
    // Comes before updateTestSequence, so that a refused request saves nothing.
    if (auto named = RefuseRenamedMeanwhile(TestKind::Sequence, r, e.Sequence().Name); !named.Ok()) {
      return named.Err();
    }

    auto edited = updateTestSequence(r, *t, *tsu, *sequenceChecker, e.Sequence(), *input);
    if (!edited.Ok()) return edited.Err();
    // Shared because both the request's context and the page take it.
    auto saved = std::make_shared<test::Sequence>(std::move(*edited));
    middleware::AddToContext(r, middleware::testSequenceKey, middleware::kTestSequenceKey, saved);
    // Set on every successful edit, even when the name stayed the same.
    w.Header().Set(kNewNameHeader, saved->Name);

    const store::CommentReader reader{.Project = &e.Project(), .User = e.User()};
    // Asked with the edited sequence, so under its new name. The edit is already stored here: an
    // error changes the answer but doesn't undo the save.
    auto comments = commentStore->GetCommentsForTest(*saved, &reader);
    if (!comments.Ok()) return comments.Err();

    // The status is 201 for a mere rename and for an edit without changes too, not only for a new
    // version.
    w.WriteHeader(http::kStatusCreated);
    ShowSequence(e.Shared().Project, saved, std::move(*comments), w, r, SequenceVersionChoice::Newest,
                 {.assignees = assignees.get()});
    return Answered();
  };
}

}  // namespace vnx::web::handler::update
