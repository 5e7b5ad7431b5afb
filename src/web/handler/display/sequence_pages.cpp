/*
 * Builds the handlers that render the pages around a project's test sequences. The show, create
 * and edit pages come from factories: each takes the stores it needs once, through Require, and
 * returns a closure that runs per request, while the history page reads no store and is itself the
 * handler. A handler takes the loaded project and sequence from the Entities, fetches comments or
 * cases where it needs them, and returns a failure before it renders anything. After rendering it
 * returns Answered().
 */
#include "web/handler/display/sequence_pages.h"

#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/modal/modal.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/display/case_pages.h"
#include "web/handler/page_tree.h"
#include "web/handler/project_page.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_records.h"
#include "web/handler/version.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::display {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

constexpr std::string_view kInvalidVersionTitle = "Invalid test sequence version.";
// The sentence is left open on purpose of its use: EditSequenceGet appends the issue tracker link
// and the full stop.
constexpr std::string_view kInvalidVersionMessage =
    "Your client tried to access an invalid version of a test sequence. If you believe this is a bug please "
    "contact us via our";

// Who wrote each comment and who reads it, five lines per comment, written
// straight to standard error.
void traceComments(const std::vector<domain::comment::Comment>& comments, const domain::user::User* reader) {
  // All blocks are collected first, so one request's trace goes out in a single fwrite; without
  // comments nothing is written.
  std::string out;
  for (const domain::comment::Comment& c : comments) {
    out += std::string(49, '-');
    out += "\nCOMMENT AUTHOR:\n";
    // Falls back to the bare id when the comment carries no author record.
    out += c.Author ? c.Author->Name : c.AuthorId;
    out += "\nREQUESTER:\n";
    out += reader != nullptr ? reader->Name : "nil";
    out += '\n';
  }
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stderr);
}

// The project's cases for the selection dialog.
base::Result<std::vector<test::Case>> projectCases(const TestCaseLister& cases, const domain::project::Project& p) {
  return cases.List(p.ID());
}

}  // namespace

Body ShowSequenceGet(const Stores& stores) {
  return [commentStore = Require(stores.comments, "ShowSequenceGet", "comments"),
          assignees = Require(stores.assignees, "ShowSequenceGet", "assignees")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    // The reader only points at the project and the user of this request; the user is null for an
    // anonymous one.
    const store::CommentReader reader{.Project = &e.Project(), .User = e.User()};
    auto comments = commentStore->GetCommentsForTest(e.Sequence(), &reader);
    if (!comments.Ok()) return comments.Err();
    // Has to run before ShowSequence, because the list is moved away there.
    traceComments(*comments, e.User());
    ShowSequence(e.Shared().Project, e.Shared().Sequence, std::move(*comments), w, r,
                 SequenceVersionChoice::FromRequest, {.assignees = assignees.get()});
    return Answered();
  };
}

Body CreateSequenceGet(const Stores& stores) {
  return [lister = Require(stores.cases, "CreateSequenceGet", "cases")](const Entities& e, http::ResponseWriter& w,
                                                                        http::Request& r) -> Outcome {
    auto cases = projectCases(*lister, e.Project());
    if (!cases.Ok()) return cases.Err();

    context::Context data = context::New();
    data.WithUserInformation(r).With("Project", e.Shared().Project).With("TestCases", std::move(*cases));
    RenderProjectPage(data, {"tab-project/testsequences/new", "modal/testcase-selection", "modal/manage-versions"}, w,
                      r);
    return Answered();
  };
}

Body EditSequenceGet(const Stores& stores) {
  return [lister = Require(stores.cases, "EditSequenceGet", "cases")](const Entities& e, http::ResponseWriter& w,
                                                                      http::Request& r) -> Outcome {
    const test::Sequence& sequence = e.Sequence();
    const std::size_t count = sequence.SequenceVersions.size();
    // GetVersion works with int32_t, so a larger count is capped rather than narrowed; 2 versions
    // simply give n = 2.
    const int32_t n = count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())
                          ? std::numeric_limits<int32_t>::max()
                          : static_cast<int32_t>(count);
    // n is also the value used when the request names no version, so a plain edit request passes
    // the check. With two versions, version=1 gives v = 1 against n = 2 and is refused. Without
    // versions v and n are both 0 and would match, hence the separate test of count, which also
    // keeps front() below off an empty list.
    const int32_t v = GetVersion(r, n);
    // Only the newest version can be edited; a sequence without versions
    // has none to show either.
    if (v != n || count == 0) {
      return errors::ConstructStd(http::kStatusBadRequest, kInvalidVersionTitle,
                                  std::string(kInvalidVersionMessage) + IssueTrackerLink() + ".", &r)
          .WithLogf("Client sent invalid case version number {} for editing.Should've been {}.", v, n)
          .WithStackTrace(1)
          .WithRequestDump(r)
          .Finish();
    }

    auto cases = projectCases(*lister, e.Project());
    if (!cases.Ok()) return cases.Err();

    context::Context data = context::New();
    // Versions are kept newest first, so front() is the one the check above has admitted.
    data.WithUserInformation(r)
        .With("Project", e.Shared().Project)
        .With("TestCases", std::move(*cases))
        .With("TestSequence", e.Shared().Sequence)
        .With("TestSequenceVersion", test::SequenceVersion(sequence.SequenceVersions.front()));
    RenderProjectPage(data, {"tab-project/testsequences/edit", "modal/testcase-selection", "modal/manage-versions"}, w,
                      r);
    return Answered();
  };
}

Outcome HistorySequenceGet(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  context::Context data = context::New();
  data.WithUserInformation(r).With("Project", e.Shared().Project).With("TestSequence", e.Shared().Sequence);
  RenderProjectPage(data, {"tab-project/testsequences/history"}, w, r);
  return Answered();
}

}  // namespace vnx::web::handler::display
