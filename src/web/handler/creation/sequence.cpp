#include "web/handler/creation/sequence.h"

#include <utility>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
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
  auto cases = LoadCases(t, project.ID(), *names);
  if (!cases.Ok()) return std::move(cases).Err();

  test::Sequence s = test::NewTestSequence(in.InputTestSequenceName, in.InputTestSequenceDescription,
                                           in.InputTestSequencePreconditions, in.InputTestSequenceLabels,
                                           std::move(*cases), project.ID());
  if (auto valid = s.ID().Validate(tec); !valid.Ok()) return std::move(valid).Err();
  if (auto clean = RefuseControlCharacters(s.Name); !clean.Ok()) return std::move(clean).Err();
  return s;
}

http::Handler SequencePost(const Stores& stores) {
  return [t = Require(stores.caseGetter, "SequencePost", "caseGetter"),
          tsc = Require(stores.sequences, "SequencePost", "sequences"),
          tec = Require(stores.sequenceNames, "SequencePost", "sequenceNames")](http::ResponseWriter& w,
                                                                                http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).CreateSequence) return errors::Respond(UnauthorizedAccess(r), w);

    auto input = GetTestSequenceInput(r);
    if (!input.Ok()) return errors::Handle(input.Err(), w, r);

    auto sequence = createTestSequence(*t, *tec, *c.Project, *input, r);
    if (!sequence.Ok()) return errors::Handle(sequence.Err(), w, r);

    // A name taken since the check above is refused here, never overwritten.
    if (auto created = tsc->Create(*sequence); !created.Ok()) return errors::Handle(created.Err(), w, r);

    httputil::SetHeaderValue(w, kNewNameHeader, sequence->Name);
    SeeOther(w, r, kSequenceListFragment);
  };
}

}  // namespace vnx::web::handler::creation
