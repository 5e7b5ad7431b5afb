#pragma once

// Duplication of a test case within its project with the form values
// "inputTestCaseName" (the copy's name, trimmed of surrounding white space as
// at the creation) and "version" (the newest version to keep, 1 to the number
// of versions). The copy has the source's labels and its versions 1 to v
// unchanged; it gets row ids of its own and none of the source's comments or
// protocols. The answer is 201 with the header "newName" (URL-encoded) and
// the copy's page.

#include <cstdint>

#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/duplication/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::duplication {

// The form value "version" as a base-10 32-bit integer: 0 when absent, -1
// when it is no such number.
int32_t getFormValueVersion(const platform::http::Request& r);

// Keeps the versions 1 to v (the last v of the newest-first list); for v
// below 1 or above the number of versions the 400 answer "Invalid test case
// version", and the case stays as it is.
platform::base::Result<void> cutNewerVersions(domain::test::Case& copy, int32_t v);

// Checks, in this order: the name (400 "Invalid name": taken, the source's
// own included, too short, a forbidden or control character), the version
// (400 "Invalid test case version"); then stores the copy. A name another
// request took meanwhile is refused as taken and nothing is stored.
Body CasePost(const Stores& stores);  // cases, caseNames

}  // namespace vnx::web::handler::duplication
