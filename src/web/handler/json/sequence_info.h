#pragma once

// What a sequence being put together in the browser would share and take. The
// form value "newTestcases" (as in "A/B/") names the cases, each followed by
// "/" (what follows the last "/" is dropped; names are taken as they are,
// unknown ones skipped). The answer is the SequenceInfo of those cases as
// JSON: the SUT versions and variants the newest versions of all of them name
// ("Versions"), and their total estimated duration in whole hours
// ("DurationHours") and the minutes beyond ("DurationMin").

#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

inline constexpr std::string_view kNewTestcasesKey = "newTestcases";

Body SequenceInfoGet(const Stores& stores);  // caseGetter

}  // namespace vnx::web::handler::json
