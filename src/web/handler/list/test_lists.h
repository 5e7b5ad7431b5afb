#pragma once

// The lists of a project's test cases and test sequences, narrowed by labels:
// the form value "filter" holds a JSON list of label names, and only the
// tests that carry every one of them are shown (names compared byte for
// byte): CasesGet and SequencesGet.

#include <memory>
#include <string_view>
#include <vector>

#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "web/handler/list/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::list {

inline constexpr const char* kFilterValue = "filter";

// A failing list is answered as its error, then a filter that is no list
// of texts as below.
Body CasesGet(const Stores& stores);      // cases
Body SequencesGet(const Stores& stores);  // sequences

// Whether the text is one well-formed JSON value (white space around it
// allowed).
bool IsJSON(std::string_view text);

// Whether every wanted label has a label of the same name in the set.
bool containsLabels(const std::vector<domain::project::Label>& wanted,
                    const std::vector<domain::project::Label>& labels);

// The tests that carry every label of the filter, and the filter's labels
// (named as in the filter, with the description and colour of the
// project's label of that name). An empty filter, "[]" and a text that is
// no JSON keep every test with no filter labels. A JSON value that is not
// a list of texts is the 400 answer "Invalid label filter" (`r` chooses
// between page and dialog; none: the dialog).
template <class Test>
struct Filtered {
  std::vector<Test> tests;
  std::vector<domain::project::Label> labels;
};
platform::base::Result<Filtered<domain::test::Case>> filterCases(std::string_view filter,
                                                                 std::vector<domain::test::Case> cases,
                                                                 const domain::project::Project& project,
                                                                 const platform::http::Request* r = nullptr);
platform::base::Result<Filtered<domain::test::Sequence>> filterSequences(std::string_view filter,
                                                                         std::vector<domain::test::Sequence> sequences,
                                                                         const domain::project::Project& project,
                                                                         const platform::http::Request* r = nullptr);

}  // namespace vnx::web::handler::list
