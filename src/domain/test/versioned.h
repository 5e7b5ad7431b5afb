#pragma once

// What cases and sequences do alike with their versions, held newest first
// (version v of n at position n - v), written once for both; `what` names
// the kind in errors ("test case", "test sequence").

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/duration/duration.h"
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

// Gives the version what every new version has: the note's number, flag
// and message, message and description trimmed, created now.
template <class Version>
void noteVersion(Version& v, const VersionNote& note) {
  v.VersionNr = note.VersionNr;
  v.Message = std::string(base::TrimSpace(note.Message));
  v.IsMinor = note.IsMinor;
  v.Description = std::string(base::TrimSpace(v.Description));
  v.CreationDate = base::Time::Now().Round();
}

// How an editor compares the fields of a version (SameVersion): the
// preconditions and steps by their texts, durations by whole hours and
// minutes, the cases of a sequence by their names, the rest exactly.
struct asTheEditorSees {
  bool operator()(const std::vector<Precondition>& a, const std::vector<Precondition>& b) const {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Precondition& x, const Precondition& y) { return x.Content == y.Content; });
  }
  bool operator()(const std::vector<Step>& a, const std::vector<Step>& b) const {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Step& x, const Step& y) {
      return x.Action == y.Action && x.ExpectedResult == y.ExpectedResult;
    });
  }
  bool operator()(const duration::Duration& a, const duration::Duration& b) const {
    const duration::HHMMSS x = a.ConvertToHHMMSS();
    const duration::HHMMSS y = b.ConvertToHHMMSS();
    return x.Hours == y.Hours && x.Minutes == y.Minutes;
  }
  bool operator()(const std::vector<Case>& a, const std::vector<Case>& b) const {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Case& x, const Case& y) { return x.Name == y.Name; });
  }
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a == b;
  }
};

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
