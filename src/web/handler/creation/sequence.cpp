/*
 * Builds a test sequence from the form and the test cases named in it, and stores it in the
 * project of the request. The handler reads the form, createTestSequence loads the cases and
 * checks the result without writing anything, and the handler then inserts it and redirects. Each
 * step returns its error as the answer, so the insert is reached only when all before it
 * succeeded.
 */
#include "web/handler/creation/sequence.h"

#include <utility>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "web/handler/creation/case.h"
#include "web/handler/creation/project.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"
#include "web/handler/sequence_cases.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::creation {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

// Where a new sequence leads: the sequence list, as a fragment.
constexpr const char* kSequenceListFragment = ".?fragment=true";

}  // namespace

base::Result<test::Sequence> createTestSequence(const TestCaseGetter& t, const domain::id::TestExistenceChecker& tec,
                                                const domain::project::Project& project, const TestSequenceInput& in,
                                                const http::Request& r) {
  auto names = SplitCaseNames(in.InputTestSequenceTestCase, r);
  if (!names.Ok()) return std::move(names).Err();
  auto cases = LoadChosenCases(t, project.ID(), *names, r);
  if (!cases.Ok()) return std::move(cases).Err();

  // The loaded cases are moved into the sequence, so cases must not be read after this statement.
  test::Sequence s = test::NewTestSequence(in.InputTestSequenceName,
                                           {.Description = in.InputTestSequenceDescription,
                                            .Preconditions = in.InputTestSequencePreconditions,
                                            .Cases = std::move(*cases)},
                                           in.InputTestSequenceLabels, project.ID());
  // Into the project this request loaded, by its row: not into another
  // created under its name after a deletion.
  s.ProjectId = project.Id;
  // Checked on the finished sequence, so the name is judged as NewTestSequence left it, the form
  // in which it is stored.
  if (auto valid = s.ID().Validate(tec); !valid.Ok()) return std::move(valid).Err();
  if (auto clean = RefuseControlCharacters(s.Name); !clean.Ok()) return std::move(clean).Err();
  return s;
}

Body SequencePost(const Stores& stores) {
  return [t = Require(stores.caseGetter, "SequencePost", "caseGetter"),
          tsc = Require(stores.sequences, "SequencePost", "sequences"),
          tec = Require(stores.sequenceNames, "SequencePost", "sequenceNames")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto input = GetTestSequenceInput(r);
    if (!input.Ok()) return input.Err();

    auto sequence = createTestSequence(*t, *tec, e.Project(), *input, r);
    if (!sequence.Ok()) return sequence.Err();

    // A name taken since the check above is refused here, never overwritten.
    if (auto created = tsc->Create(*sequence); !created.Ok()) return created.Err();

    // Set before SeeOther, which writes the answer.
    httputil::SetHeaderValue(w, kNewNameHeader, sequence->Name);
    // The target is relative to the request's path: after a request to /a/b/save, "." leads to
    // /a/b/.
    SeeOther(w, r, kSequenceListFragment);
    return Answered();
  };
}

}  // namespace vnx::web::handler::creation
