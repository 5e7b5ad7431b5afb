/*
 * Checks posted precondition results against the executed version and rebuilds them from the
 * version's own records, so that only the id and the result text come from the client. The first
 * violation ends the check with an error, and no partial list is returned. A list shorter than the
 * version's passes: missing results are not reported.
 */
#include "web/handler/execution/preconditions.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "domain/id/bad_request.h"

namespace vnx::web::handler::execution {

namespace base = platform::base;
namespace test = domain::test;

namespace {
constexpr const char* kInvalidProtocolTitle = "Invalid protocol";
}  // namespace

base::Result<std::vector<test::PreconditionResult>> KeepVersionPreconditions(
    const std::vector<test::Precondition>& versionPreconditions, const std::vector<test::PreconditionResult>& posted,
    std::source_location where) {
  // A list longer than the version's cannot be valid: refused before
  // anything is allocated for it.
  if (posted.size() > versionPreconditions.size()) {
    return domain::id::BadRequest(
        kInvalidProtocolTitle,
        fmt::format("The protocol holds {} precondition results, but the version has {} preconditions.", posted.size(),
                    versionPreconditions.size()),
        "Refused more precondition results than the version has preconditions", where);
  }
  // The pointers lead into versionPreconditions, which outlives the map and is not changed here.
  std::unordered_map<int64_t, const test::Precondition*> byId;
  byId.reserve(versionPreconditions.size());
  for (const test::Precondition& p : versionPreconditions) byId.emplace(p.Id, &p);

  std::vector<test::PreconditionResult> kept;
  kept.reserve(posted.size());
  std::unordered_set<int64_t> seen;
  for (const test::PreconditionResult& result : posted) {
    const int64_t id = result.Precondition.Id;
    auto found = byId.find(id);
    if (found == byId.end()) {
      return domain::id::BadRequest(
          kInvalidProtocolTitle,
          fmt::format("The protocol holds a result for the precondition {}, which the executed version does not have.",
                      id),
          fmt::format("Refused a result for the precondition {}, which the version does not hold", id), where);
    }
    // insert reports false for an id already seen. The size check alone would miss this: ids 7 and
    // 7 fit a version with preconditions 7 and 8.
    if (!seen.insert(id).second) {
      return domain::id::BadRequest(kInvalidProtocolTitle,
                                    fmt::format("The protocol holds two results for the precondition {}.", id),
                                    fmt::format("Refused a second result for the precondition {}", id), where);
    }
    // Copies the version's precondition, not the posted one, whose text could differ.
    kept.push_back(test::PreconditionResult{*found->second, result.Result});
  }
  return kept;
}

}  // namespace vnx::web::handler::execution
