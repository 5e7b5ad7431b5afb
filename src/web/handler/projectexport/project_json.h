#pragma once

// The export of a project as one JSON document: POST
// /:container/:project/settings/project/export by anyone who may display the
// project. The document holds the project record and all its test cases
// with every version, indented by tabs; it downloads as
// "<project name>-VNX_Project.json".

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "web/handler/projectexport/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::projectexport {

inline constexpr std::string_view kFileSuffix = "-VNX_Project.json";

// The handler: a failure of the case store before the answer is begun is
// answered as the failure it is (500) and nothing is sent; otherwise 200 with
// the document, typed application/json, as an attachment. The document is
// written while it is sent, a batch of cases at a time, each batch read in a
// transaction that has ended before the batch is sent: a client that stops
// reading holds no snapshot of the database. The document holds the cases of
// the project when the download began, each whole as it was stored at one
// moment (see store::TestCaseReader). A read failing on the way cuts the
// download short (no chunked end), so that it cannot pass for complete. The
// testers' e-mail addresses are shown as the JSON documents show them: to the
// tester and to administrators only.
Body ProjectJson(const Stores& stores);  // cases

// A reader of the project's cases as the store lists them (by name, all
// versions).
platform::base::Result<std::unique_ptr<TestCaseReader>> GetCases(const TestCaseStreamer& cs,
                                                                 const domain::project::Project& project);

// The document {"Project": …, "Cases": …}: one tab per level of nesting,
// ": " after each key, "Cases" null when there are none, no line break at
// the end. Each case is written straight into the text, in the form and
// with the escaping that its JSON tree would be written in, without the
// tree; its testers' e-mail addresses only where the reader (null: an
// anonymous visitor) may see them (domain::user::MaySeeEmail).
platform::base::Result<std::string> buildJsonForProject(const domain::project::Project& project,
                                                        const std::vector<domain::test::Case>& cases,
                                                        const domain::user::User* reader);

}  // namespace vnx::web::handler::projectexport
