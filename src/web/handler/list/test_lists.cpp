/*
 * Serves a project's test case and test sequence pages, both built by one template, listPage, that
 * differs only in the read, the key and the page file it is given. A request reads the tests
 * first, then filters them by the form value, then renders; an error at either of the first two
 * steps ends the request before any rendering. The filter text is turned into names, the names
 * into labels, and those labels decide which tests stay and are also passed to the page.
 */
#include "web/handler/list/test_lists.h"

#include <string>
#include <type_traits>
#include <utility>

#include "domain/color/color.h"
#include "domain/modal/modal.h"
#include "platform/base/json.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/memory_release.h"
#include "web/handler/project_page.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler::list {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;
using domain::project::Label;

namespace {

constexpr const char* kInvalidFilterTitle = "Invalid label filter";
constexpr const char* kInvalidFilterMessage = "The label filter has to be a list of label names.";

// Every malformed filter gets the same title and message; the precise reason found by filterNames
// travels along only as the cause.
base::Error invalidFilter(const base::Error& cause, const http::Request* r) {
  return errors::ConstructStd(http::kStatusBadRequest, kInvalidFilterTitle, kInvalidFilterMessage, r)
      .WithLog("The client sent a label filter that is no list of texts.")
      .WithCause(cause)
      .WithStackTrace(1)
      .Finish();
}

// The filter's names read as a list of texts; null is the empty list.
base::Result<std::vector<std::string>> filterNames(std::string_view filter) {
  auto json = base::ParseJson(filter);
  if (!json.Ok()) return std::move(json).Err();
  std::vector<std::string> names;
  if (json->is_null()) return names;
  if (!json->is_array()) return base::Error("json: the label filter is no list");
  // One element of another type refuses the whole list, so ["ok", null] fails at its second
  // element and "ok" is not used alone.
  for (const base::Json& e : *json) {
    if (!e.is_string()) return base::Error("json: the label filter holds something other than a text");
    names.push_back(e.get<std::string>());
  }
  return names;
}

template <class Test>
base::Result<Filtered<Test>> filterTests(std::string_view filter, std::vector<Test> tests,
                                         const domain::project::Project& project, const http::Request* r) {
  Filtered<Test> out;
  // Text that does not parse is sorted out here, so a failure of filterNames below means
  // well-formed JSON of the wrong shape. Other spellings of an empty filter, such as "[ ]" or
  // null, pass this test and end with no names, which keeps every test as well.
  if (filter.empty() || filter == "[]" || !IsJSON(filter)) {
    out.tests = std::move(tests);
    return out;
  }
  auto names = filterNames(filter);
  if (!names.Ok()) return invalidFilter(names.Err(), r);
  for (std::string& name : *names) {
    // The name is copied, not moved, because the lookup on the next line still needs it. A name
    // the project does not know stays in the filter with empty description and colour; dropping it
    // would widen the result instead of leaving only tests that carry it.
    Label label{name, "", ""};
    if (auto found = project.GetLabelByName(name); found.Ok()) {
      label.Description = found->Description;
      label.Color = found->Color;
    }
    out.labels.push_back(std::move(label));
  }
  // All labels have to be collected before this loop, since a test must match the complete set.
  // Matching tests are moved out in their incoming order.
  for (Test& t : tests) {
    if (containsLabels(out.labels, t.Labels)) out.tests.push_back(std::move(t));
  }
  return out;
}

// The lister's read of the tests as the page shows them.
template <class Test, class Lister>
using ListRead = base::Result<std::vector<Test>> (Lister::*)(const domain::id::ProjectID&) const;

template <class Test, class Lister>
Body listPage(std::shared_ptr<const Lister> lister, ListRead<Test, Lister> read, const char* listKey,
              const char* listFile) {
  // The body outlives this call, so it shares ownership of the lister, while listKey and listFile
  // are kept as bare pointers and must point to text that lives as long as the body, as string
  // literals do.
  return [lister = std::move(lister), read, listKey, listFile](const Entities& e, http::ResponseWriter& w,
                                                               http::Request& r) -> Outcome {
    ReleaseMemoryAfter release(w);
    // The page shows each test's labels and newest version only.
    auto tests = ((*lister).*read)(e.Project().ID());
    if (!tests.Ok()) return tests.Err();
    // The branch is chosen at compile time, so the lambda has a single return type; any type other
    // than Case is taken as a sequence. The tests are moved into the filter and must not be read
    // from `tests` afterwards.
    auto filtered = [&] {
      if constexpr (std::is_same_v<Test, test::Case>) {
        return filterCases(r.FormValue(kFilterValue), std::move(*tests), e.Project(), &r);
      } else {
        return filterSequences(r.FormValue(kFilterValue), std::move(*tests), e.Project(), &r);
      }
    }();
    if (!filtered.Ok()) return filtered.Err();

    std::vector<std::string> colors(domain::color::labelColors.begin(), domain::color::labelColors.end());
    context::Context data = context::New();
    data.WithUserInformation(r)
        .With("Project", e.Shared().Project)
        .With("Filtered", std::move(filtered->labels))
        .With(listKey, std::move(filtered->tests))
        .With("LabelColors", std::move(colors))
        .With("DeleteLabels", domain::modal::LabelDeleteMessage);

    RenderProjectPage(data, {listFile, "modal/manage-labels", "modal/delete-pop-up"}, w, r);
    return Answered();
  };
}

}  // namespace

bool IsJSON(std::string_view text) { return base::ParseJson(text).Ok(); }

// Extra labels on a test do no harm: wanted {urgent} matches {UI, urgent}, but wanted {urgent, UI}
// does not match {urgent}. With nothing wanted the outer loop does not run and the answer is true.
bool containsLabels(const std::vector<Label>& wanted, const std::vector<Label>& labels) {
  for (const Label& w : wanted) {
    bool found = false;
    for (const Label& l : labels) {
      if (l.Name == w.Name) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

base::Result<Filtered<test::Case>> filterCases(std::string_view filter, std::vector<test::Case> cases,
                                               const domain::project::Project& project, const http::Request* r) {
  return filterTests(filter, std::move(cases), project, r);
}

base::Result<Filtered<test::Sequence>> filterSequences(std::string_view filter, std::vector<test::Sequence> sequences,
                                                       const domain::project::Project& project,
                                                       const http::Request* r) {
  return filterTests(filter, std::move(sequences), project, r);
}

Body CasesGet(const Stores& stores) {
  // Require runs once, when the body is made, and not on each request.
  return listPage<test::Case>(Require(stores.cases, "CasesGet", "cases"), &TestCaseLister::ListForListPage, "TestCases",
                              "tab-project/testcases/list");
}

Body SequencesGet(const Stores& stores) {
  return listPage<test::Sequence>(Require(stores.sequences, "SequencesGet", "sequences"),
                                  &TestSequenceLister::ListSummaries, "TestSequences",
                                  "tab-project/testsequences/list");
}

}  // namespace vnx::web::handler::list
