#include "web/handler/execution/preconditions.h"

#include <algorithm>

#include <fmt/format.h>

#include "domain/id/bad_request.h"

namespace vnx::web::handler::execution {

namespace test = domain::test;

namespace {
constexpr const char* kUnknownPreconditionTitle = "Invalid precondition";
}  // namespace

platform::base::Result<std::vector<test::PreconditionResult>> matchPreconditionResults(
    const std::vector<test::Precondition>& ofVersion, const std::vector<test::PreconditionResult>& posted,
    std::source_location where) {
  // The posted list is checked against the version before anything is
  // allocated for it, and each posted entry is matched once: a version
  // holds a handful of preconditions, so the scan stays short, and a
  // posted list longer than the version's cannot be valid.
  if (posted.size() > ofVersion.size()) {
    return domain::id::BadRequest(
        kUnknownPreconditionTitle,
        fmt::format("The protocol holds {} precondition results, but the version has {} preconditions.",
                    posted.size(), ofVersion.size()),
        "Refused more precondition results than the version has preconditions", where);
  }
  std::vector<bool> taken(ofVersion.size(), false);
  std::vector<test::PreconditionResult> matched;
  matched.reserve(posted.size());
  for (const auto& entry : posted) {
    const auto at = std::find_if(ofVersion.begin(), ofVersion.end(),
                                 [&](const test::Precondition& p) { return p.Id == entry.Precondition.Id; });
    if (at == ofVersion.end()) {
      return domain::id::BadRequest(
          kUnknownPreconditionTitle,
          fmt::format("The precondition {} is not one of the executed version.", entry.Precondition.Id),
          fmt::format("Refused a result for the precondition {}, which the version does not hold",
                      entry.Precondition.Id),
          where);
    }
    const auto i = static_cast<std::size_t>(at - ofVersion.begin());
    if (taken[i]) {
      return domain::id::BadRequest(
          kUnknownPreconditionTitle,
          fmt::format("The protocol holds two results for the precondition {}.", entry.Precondition.Id),
          fmt::format("Refused a second result for the precondition {}", entry.Precondition.Id), where);
    }
    taken[i] = true;
    matched.push_back({*at, entry.Result});
  }
  return matched;
}

}  // namespace vnx::web::handler::execution
