/*
 * Turns the form value that names a version into a pointer into a version list, and gathers test
 * cases by their identifiers. In each version lookup the list's length serves as both the upper
 * limit and the default, and the parsed number then either selects an entry or is answered 400.
 * Unreadable text becomes -1, which lies below the lowest valid number and so takes the same
 * refusal. The templates hold this logic once for mutable and const lists; the public overloads
 * only choose the types and the list.
 */
#include "web/handler/version.h"

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "platform/base/strconv.h"
#include "web/errors/errors.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

constexpr std::string_view kInvalidCaseVersionTitle = "Invalid testcase version.";
// Ends in mid-sentence because invalidVersion appends the issue tracker link and the full stop.
constexpr std::string_view kInvalidCaseVersionMessage =
    "Your client tried to access an invalid version of a testcase. If you believe this is a bug please contact us "
    "via our ";
constexpr std::string_view kInvalidSequenceVersionTitle = "Invalid test sequence version.";
constexpr std::string_view kInvalidSequenceVersionMessage =
    "Your client tried to access an invalid version of a test sequence. If you believe this is a bug please "
    "contact us via our ";

// The count of a version list as the form values count: a list too long
// for 32 bits (none ever is) counts as the largest number.
int32_t versionCount(std::size_t n) {
  // The comparison is made in size_t, before the cast, so the cast only sees values that fit.
  return n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                           : static_cast<int32_t>(n);
}

// The location is passed down from the public function's default argument, so it names the code
// that asked for the version and not this helper.
base::Error invalidVersion(std::string_view title, std::string_view message, std::string log, const http::Request& r,
                           std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, title, std::string(message) + IssueTrackerLink() + ".", &r)
      .WithLog(log)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

// The position of the version "version" names among n, newest first.
std::optional<std::size_t> chosenPosition(int32_t v, int32_t n) {
  // Also refuses everything for an empty list: with n = 0 no number is both at least 1 and at most
  // 0.
  if (v < 1 || v > n) return std::nullopt;
  // Of three versions, number 3 gives position 0, the newest, and number 1 gives position 2, the
  // oldest.
  return static_cast<std::size_t>(n - v);
}

// Version is named by the caller and List is deduced: a const list needs a pointer to a const
// version.
template <class Version, class List>
base::Result<Version*> caseVersion(const http::Request& r, List& versions, std::source_location where) {
  const int32_t n = versionCount(versions.size());
  // Passing n as the default makes a missing value select the newest version. For an empty list
  // the default is 0, which is then refused.
  const int32_t v = GetVersion(r, n);
  std::optional<std::size_t> position = chosenPosition(v, n);
  if (!position) {
    return invalidVersion(
        kInvalidCaseVersionTitle, kInvalidCaseVersionMessage,
        fmt::format("Client sent invalid testcase version number {}. Should be in between 1 and {}.", v, n), r, where);
  }
  // Points into the caller's list, so it holds only while that list lives and is not resized.
  return &versions[*position];
}

template <class Version, class List>
base::Result<Version*> latestCaseVersion(const http::Request& r, List& versions, std::source_location where) {
  const int32_t n = versionCount(versions.size());
  const int32_t v = GetVersion(r, n);
  // The test for 0 is needed on its own: with an empty list and no form value, v and n are both 0
  // and would match, and front() of an empty list is undefined.
  if (n == 0 || v != n) {
    return invalidVersion(kInvalidCaseVersionTitle, kInvalidCaseVersionMessage,
                          fmt::format("Client sent invalid testcase version number {}.Should've been {}.", v, n), r,
                          where);
  }
  return &versions.front();
}

// Same selection as caseVersion, with the texts for sequences.
template <class Version, class List>
base::Result<Version*> sequenceVersion(const http::Request& r, List& versions, std::source_location where) {
  const int32_t n = versionCount(versions.size());
  const int32_t v = GetVersion(r, n);
  std::optional<std::size_t> position = chosenPosition(v, n);
  if (!position) {
    return invalidVersion(
        kInvalidSequenceVersionTitle, kInvalidSequenceVersionMessage,
        fmt::format("Client sent invalid testsequence version number {}.Should be in between 1 and {}.", v, n), r,
        where);
  }
  return &versions[*position];
}

}  // namespace

int32_t StringToInt(std::string_view text) {
  auto value = base::ParseInt(text, 10, 32);
  // ParseInt was given a size of 32 bits, so the cast cannot change the value. A typed "-1" looks
  // the same as a parse failure, which does no harm to callers that accept only 1 and up.
  return value.Ok() ? static_cast<int32_t>(*value) : -1;
}

int32_t GetVersion(const http::Request& r, int32_t def) {
  const std::string& text = r.FormValue(kVersionValue);
  // Only empty text gets the default. "abc" gives -1 and "0" gives 0, so a bad number is refused
  // and not quietly replaced by the newest version.
  return text.empty() ? def : StringToInt(text);
}

base::Result<test::CaseVersion*> GetTestCaseVersion(const http::Request& r, test::Case& c, std::source_location where) {
  return caseVersion<test::CaseVersion>(r, c.TestCaseVersions, where);
}

base::Result<const test::CaseVersion*> GetTestCaseVersion(const http::Request& r, const test::Case& c,
                                                          std::source_location where) {
  return caseVersion<const test::CaseVersion>(r, c.TestCaseVersions, where);
}

base::Result<test::CaseVersion*> GetLatestTestCaseVersion(const http::Request& r, test::Case& c,
                                                          std::source_location where) {
  return latestCaseVersion<test::CaseVersion>(r, c.TestCaseVersions, where);
}

base::Result<const test::CaseVersion*> GetLatestTestCaseVersion(const http::Request& r, const test::Case& c,
                                                                std::source_location where) {
  return latestCaseVersion<const test::CaseVersion>(r, c.TestCaseVersions, where);
}

base::Result<test::SequenceVersion*> GetTestSequenceVersion(const http::Request& r, test::Sequence& s,
                                                            std::source_location where) {
  return sequenceVersion<test::SequenceVersion>(r, s.SequenceVersions, where);
}

base::Result<const test::SequenceVersion*> GetTestSequenceVersion(const http::Request& r, const test::Sequence& s,
                                                                  std::source_location where) {
  return sequenceVersion<const test::SequenceVersion>(r, s.SequenceVersions, where);
}

base::Result<std::vector<test::Case>> GetTestCases(const TestCaseGetter& getter,
                                                   const std::vector<domain::id::TestID>& ids) {
  // Each distinct identifier is read once: a sequence may run one case
  // many times.
  std::map<domain::id::TestID, std::optional<test::Case>> loaded;
  std::vector<test::Case> cases;
  // The number of identifiers is an upper limit; skipped ones leave the result shorter.
  cases.reserve(ids.size());
  for (const domain::id::TestID& id : ids) {
    auto known = loaded.find(id);
    if (known == loaded.end()) {
      auto c = getter.Get(id);
      // Cases gathered so far are dropped, so the caller gets the full result or the error, not a
      // part.
      if (!c.Ok()) return std::move(c).Err();
      // An identifier without a case is remembered too, as an empty optional, so repeating it
      // causes no second lookup.
      known = loaded.emplace(id, std::move(*c)).first;
    }
    // Copies and does not move, because a later duplicate needs the entry again. For A, B, A where
    // B has no case, two lookups give A, A.
    if (known->second.has_value()) cases.push_back(*known->second);
  }
  return cases;
}

}  // namespace vnx::web::handler
