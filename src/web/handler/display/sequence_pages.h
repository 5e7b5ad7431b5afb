#pragma once

// The read-only pages of one test sequence of a project, the twins of the
// case pages: ShowSequenceGet, CreateSequenceGet, EditSequenceGet and
// HistorySequenceGet.
//
// Each is the full page below the project's tabs, or with the form value
// fragment=true only its "tab-content". The sequence page shows the SUT
// versions and variants all cases of the chosen version share and their
// total estimated duration ("SequenceInfo"); the forms offer the project's
// cases in the case selection dialog. The page of one sequence is rendered
// by ShowSequence (web/handler/test_pages.h), which also answers the
// editing of a sequence.

#include <memory>
#include <vector>

#include "domain/comment/comment.h"
#include "domain/project/project.h"
#include "domain/test/sequence.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/display/stores.h"
#include "web/handler/route.h"
#include "web/handler/test_pages.h"

namespace vnx::web::handler::display {

// The page of the sequence with the version the form value "version" names
// (the newest without it) and its comments; a failing comment list is
// answered as its error.
Body ShowSequenceGet(const Stores& stores);  // comments, assignees
// The form of a new sequence with the project's cases to choose from; a
// failing case list is answered as its error.
Body CreateSequenceGet(const Stores& stores);  // cases
// The edit form of the newest version with the project's cases; a form
// value "version" other than the newest, and a sequence without versions,
// is answered 400 before the cases are listed.
Body EditSequenceGet(const Stores& stores);  // cases
Outcome HistorySequenceGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::display
