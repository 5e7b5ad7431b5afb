#include "web/handler/json/sequence_info.h"

#include <utility>

#include "domain/test/sequence.h"
#include "platform/base/time.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"
#include "web/handler/sequence_cases.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

http::Handler SequenceInfoGet(const Stores& stores) {
  return [getter = Require(stores.caseGetter, "SequenceInfoGet", "caseGetter")](http::ResponseWriter& w,
                                                                                http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

    auto names = SplitCaseNames(r.FormValue(kNewTestcasesKey), r);
    if (!names.Ok()) return errors::Handle(names.Err(), w, r);
    // Each name is followed by "/": the piece after the last one is none.
    if (!names->empty()) names->pop_back();
    auto cases = LoadCases(*getter, c.Project->ID(), *names);
    if (!cases.Ok()) return errors::Handle(cases.Err(), w, r);

    const int64_t total = test::CalculateDuration(*cases).Nanoseconds();
    test::SequenceInfo info{
        .Versions = test::CalculateSUTVariants(*cases),
        .DurationHours = static_cast<int32_t>(total / base::kHour),
        .DurationMin = static_cast<int32_t>((total / base::kMinute) % 60),
    };
    WriteJson(w, ToJson(info));
  };
}

}  // namespace vnx::web::handler::json
