#pragma once

// What cases and sequences do alike with their versions, held newest first
// (version v of n at position n - v), written once for both; `what` names
// the kind in errors ("test case", "test sequence").

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/text.h"
#include "platform/base/unicode.h"
#include "platform/base/time.h"

namespace vnx::domain::test {

// The current version (position 0); an error for a test without versions.
// Versions is a list of versions, const or not.
template <class Versions>
auto currentVersionOf(Versions& versions, std::string_view what, const std::string& name)
    -> base::Result<decltype(&versions.front())> {
  if (versions.empty()) return base::Errorf("the {} {} has no versions", what, name);
  return &versions.front();
}

template <class Version>
base::Result<const Version*> versionByNrOf(const std::vector<Version>& versions, int32_t nr) {
  auto position = VersionPosition(versions.size(), nr);
  if (!position.Ok()) return std::move(position).Err();
  return &versions[*position];
}

// The testers keyed by name; a later user of the same name wins.
inline std::map<std::string, user::User> testersByName(const std::vector<user::User>& testers) {
  std::map<std::string, user::User> byName;
  for (const user::User& u : testers) byName.insert_or_assign(u.Name, u);
  return byName;
}

// A version with what every version has: message and description trimmed,
// created now; the rest is left to the kind.
template <class Version>
Version newVersionOf(int32_t version, bool isMinor, std::string_view message, std::string_view description,
                     std::vector<Precondition> preconditions) {
  Version v;
  v.VersionNr = version;
  v.Message = std::string(base::TrimSpace(message));
  v.IsMinor = isMinor;
  v.Description = std::string(base::TrimSpace(description));
  v.Preconditions = std::move(preconditions);
  v.CreationDate = base::Time::Now().Round();
  return v;
}

// A test of the name (trimmed) in the project, without versions yet.
template <class Test>
Test newTestOf(std::string_view name, id::ProjectID project, std::vector<project::Label> labels) {
  Test t;
  t.Name = base::NormalName(name);
  t.Project = std::move(project);
  t.Labels = std::move(labels);
  return t;
}

}  // namespace vnx::domain::test
