#pragma once

// Reads of whole records through the engine's cache of built records
// (orm::RecordCache): the pages read the same project, case and user on
// every request, and building them from their rows is most of a page's
// work. A record is built at most once per generation of the file; every
// caller gets its own copy, since the records a request attaches are its
// own to change.
//
// Only reads on the engine itself go through the cache, never reads inside
// a transaction: a transaction sees its own uncommitted writes, which no
// other reader may be handed.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The cache key of a record kind and the parts that name a record, each
// part with its length in front, so that no two names give one key.
std::string recordKey(std::string_view kind, std::initializer_list<std::string_view> parts);

// What a record takes in memory, roughly: the bound of the cache in bytes
// counts these.
std::size_t approxBytes(const domain::user::User& u);
std::size_t approxBytes(const domain::project::Project& p);
std::size_t approxBytes(const domain::test::Case& c);

// The record under the key: a copy of the one kept for the current
// generation, or the one `build` (a Result<std::optional<T>>() on the
// engine) reads, kept for the next caller when it exists.
template <class T, class Build>
base::Result<std::optional<T>> cachedRead(orm::Engine& e, std::string key, Build&& build) {
  // Without a generation nothing is kept or handed out: the read goes to
  // the file, and its own error (if any) is the answer.
  auto generation = e.Generation();
  if (!generation) return std::forward<Build>(build)();
  if (auto kept = e.Records().Find<T>(key, *generation)) return std::optional<T>(*kept);
  base::Result<std::optional<T>> built = std::forward<Build>(build)();
  if (built && built->has_value()) {
    auto record = std::make_shared<const T>(**built);
    const std::size_t bytes = approxBytes(*record);
    e.Records().Keep<T>(std::move(key), *generation, std::move(record), bytes);
  }
  return built;
}

}  // namespace vnx::store
