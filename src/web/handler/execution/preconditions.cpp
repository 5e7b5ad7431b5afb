#include "web/handler/execution/preconditions.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace vnx::web::handler::execution {

namespace base = platform::base;
namespace test = domain::test;

base::Result<std::vector<test::PreconditionResult>> KeepVersionPreconditions(
    const std::vector<test::Precondition>& versionPreconditions, const std::vector<test::PreconditionResult>& posted) {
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
      return base::Errorf(
          "The protocol holds a result for the precondition {}, which the executed version does not have.", id);
    }
    if (!seen.insert(id).second) {
      return base::Errorf("The protocol holds two results for the precondition {}.", id);
    }
    kept.push_back(test::PreconditionResult{*found->second, result.Result});
  }
  return kept;
}

}  // namespace vnx::web::handler::execution
