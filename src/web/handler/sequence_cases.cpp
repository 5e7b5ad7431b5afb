/*
 * Turns the "/"-joined case names of a sequence form into loaded test cases: the text is split
 * under a cap, and the names then become identifiers that are looked up together. The plain loader
 * passes on whatever the lookup finds, while the one for saves also compares the number of cases
 * with the number of names and answers an error when they differ. Nothing is kept between calls.
 */
#include "web/handler/sequence_cases.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"
#include "web/handler/version.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {
constexpr std::string_view kTooManyCasesTitle = "Too many test cases";
}  // namespace

base::Result<std::vector<std::string>> SplitCaseNames(std::string_view text, const http::Request& r,
                                                      std::source_location where) {
  std::vector<std::string> names;
  if (text.empty()) return names;
  // Counted before anything is copied.
  const std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')) + 1;
  // Names are counted, not cases found: 999 slashes make 1000 names and pass, 1000 slashes make
  // 1001 and are refused, even when nothing stands between them.
  if (count > kMaxSequenceCases) {
    return errors::ConstructStd(
               http::kStatusBadRequest, kTooManyCasesTitle,
               fmt::format("A test sequence can hold at most {} test cases. Please choose fewer test cases.",
                           kMaxSequenceCases),
               &r)
        .WithLogf("The client named {} test cases for one test sequence; at most {} are taken.", count,
                  kMaxSequenceCases)
        .WithStackTrace(2, where)
        .Finish();
  }
  names.reserve(count);
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    // The piece after the last slash is added even when it is empty, so "a/b/" gives "a", "b" and
    // "", as many as were counted.
    if (slash == std::string_view::npos) {
      names.emplace_back(text.substr(start));
      break;
    }
    names.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

base::Result<std::vector<test::Case>> LoadCases(const TestCaseGetter& getter, const domain::id::ProjectID& project,
                                                const std::vector<std::string>& names) {
  std::vector<domain::id::TestID> ids;
  ids.reserve(names.size());
  for (const std::string& name : names) ids.push_back(domain::id::NewTestID(project, name, domain::id::TestKind::Case));
  return GetTestCases(getter, ids);
}

base::Result<std::vector<test::Case>> LoadChosenCases(const TestCaseGetter& getter,
                                                      const domain::id::ProjectID& project,
                                                      const std::vector<std::string>& names, const http::Request& r,
                                                      std::source_location where) {
  std::vector<std::string> named;
  named.reserve(names.size());
  for (const std::string& name : names) {
    // Empty names must go before the lookup, since the size comparison below would take each one
    // for a case that is gone.
    if (!name.empty()) named.push_back(name);
  }
  auto cases = LoadCases(getter, project, named);
  if (!cases.Ok() || cases->size() == named.size()) return cases;
  // GetTestCases keeps the order of the names and leaves out those that
  // find nothing: the first name without its case is the first that
  // differs.
  std::size_t i = 0;
  while (i < cases->size() && (*cases)[i].Name == named[i]) ++i;
  // The index is in range because fewer cases than names came back. With names a, b, c and cases
  // a, c the loop stops at 1 and b is reported; with the case a alone it also ends at 1.
  return ChosenCaseGone(r, named[i], nullptr, where);
}

}  // namespace vnx::web::handler
