/*
 * Sums up the cases named in a form value without saving anything. The names are split, loaded
 * within the request's project and reduced to one JSON answer; a failed split or load returns its
 * error before anything is written.
 */
#include "web/handler/json/sequence_info.h"

#include <utility>

#include "domain/test/sequence.h"
#include "platform/base/time.h"
#include "web/handler/json/answer.h"
#include "web/handler/ready_errors.h"
#include "web/handler/sequence_cases.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

Body SequenceInfoGet(const Stores& stores) {
  return [getter = Require(stores.caseGetter, "SequenceInfoGet", "caseGetter")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto names = SplitCaseNames(r.FormValue(kNewTestcasesKey), r);
    // The check is needed because pop_back on an empty list is undefined.
    if (!names.Ok()) return names.Err();
    // Each name is followed by "/": the piece after the last one is none.
    if (!names->empty()) names->pop_back();
    auto cases = LoadCases(*getter, e.Project().ID(), *names);
    if (!cases.Ok()) return cases.Err();

    const int64_t total = test::CalculateDuration(*cases).Nanoseconds();
    // Integer division drops the seconds: 5430 s give 1 hour and 90 % 60 = 30 minutes.
    test::SequenceInfo info{
        .Versions = test::CalculateSUTVariants(*cases),
        .DurationHours = static_cast<int32_t>(total / base::kHour),
        .DurationMin = static_cast<int32_t>((total / base::kMinute) % 60),
    };
    WriteJson(w, ToJson(info));
    return Answered();
  };
}

}  // namespace vnx::web::handler::json
