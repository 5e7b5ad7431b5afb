#pragma once

// Test cases and their versions. A case's content lives in versions, held
// newest first: version v of a case with n versions stands at position
// n - v, and position 0 is the current version. Every saved change of the
// content adds a version in front; older versions never change. Renaming,
// labels and testers add no version.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/id/json_fields.h"
#include "domain/project/project.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::domain::test {

namespace base = vnx::platform::base;

struct Step {
  std::string Action;
  std::string ExpectedResult;
  int32_t Index = 0;  // the step's number as the editor sent it

  friend bool operator==(const Step&, const Step&) = default;
};

// Shared by case and sequence versions.
struct Precondition {
  int64_t Id = 0;           // row id in the store
  int64_t TestVersion = 0;  // row id of the version it belongs to
  std::string Content;

  friend bool operator==(const Precondition&, const Precondition&) = default;
};

// The SUT versions (each with the variants) a test version applies to, by name.
using SUTVersions = std::map<std::string, project::Version>;

struct CaseVersion {
  int32_t VersionNr = 0;  // from 1
  std::string Message;
  bool IsMinor = false;
  std::string Description;  // Markdown
  std::vector<Precondition> Preconditions;
  SUTVersions Versions;
  duration::Duration Duration;  // the estimated time of one execution
  std::vector<Step> Steps;
  base::Time CreationDate;  // UTC, whole seconds
  id::TestID Case;
  std::map<std::string, user::User> Tester;  // assigned testers by user name

  id::TestVersionID ID() const { return id::NewTestVersionID(Case, VersionNr); }

  friend bool operator==(const CaseVersion&, const CaseVersion&) = default;
};

struct Case {
  int64_t Id = 0;         // row id; 0 until stored
  int64_t ProjectID = 0;  // row id of the project
  std::string Name;
  id::ProjectID Project;
  std::vector<project::Label> Labels;
  std::vector<CaseVersion> TestCaseVersions;  // newest first

  id::TestID ID() const { return id::NewTestID(Project, Name, id::TestKind::Case); }
  const std::string& ItemName() const { return Name; }
  // Sets the name as given: no trimming, no check.
  void Rename(std::string_view n) { Name = std::string(n); }

  // The current version (position 0); an error for a case without versions.
  base::Result<const CaseVersion*> CurrentVersion() const;
  base::Result<CaseVersion*> CurrentVersion();
  // Version nr (1 to the number of versions), at position n - nr; an error
  // for any other number.
  base::Result<const CaseVersion*> VersionByNr(int32_t nr) const;
  // The number a new version gets: one above the number of versions.
  int32_t NextVersionNr() const { return static_cast<int32_t>(TestCaseVersions.size()) + 1; }
  // Puts a new version in front of the list.
  void AddVersion(CaseVersion version);

  // Replaces the testers of the current version by these users, keyed by
  // name (a later user of the same name wins); older versions keep theirs.
  // An error for a case without versions.
  base::Result<void> SetTestersOfTestCase(const std::vector<user::User>& testers);

  friend bool operator==(const Case&, const Case&) = default;
};

// What a new version says of itself beside its content: its number, whether
// it is minor, and the message of the change. Shared by case and sequence
// versions.
struct VersionNote {
  int32_t VersionNr = 0;
  bool IsMinor = false;
  std::string Message{};
};

// What the editor of a case sets of a version: its content, under the
// version's own keys and types (the table below is held against the
// version's). A new version is the current one with the content laid over
// it (WithContent); a field made editable is a member and an entry here,
// and the change check (SameVersion) compares it with no more edits.
struct CaseContent {
  std::string Description{};  // Markdown
  std::vector<Precondition> Preconditions{};
  SUTVersions Versions{};
  duration::Duration Duration{};
  std::vector<Step> Steps{};
};

// The version with the content's fields laid over its own.
CaseVersion WithContent(CaseVersion version, CaseContent content);

// Whether the versions hold the same in every field of the version's table,
// compared as the editor sees them: preconditions and steps by their texts
// (not their row ids or numbers), durations by their whole hours and
// minutes, the rest exactly. For an edit, the current version against
// itself with the entered content laid over it: false means a change.
bool SameVersion(const CaseVersion& a, const CaseVersion& b);

// A new version of the content in `v`: numbered, minor and with the message
// as the note says, message and description trimmed, created now, of the
// case, without testers; nothing is checked.
CaseVersion NewVersionFrom(CaseVersion v, const VersionNote& note, id::TestID testCase = {});
// The same of the content alone.
CaseVersion NewTestCaseVersion(CaseContent content, const VersionNote& note, id::TestID testCase = {});

// A new case (name trimmed) with its first version of the content: number
// 1, the message "Initial test case created", not minor, no testers.
Case NewTestCase(std::string_view name, CaseContent content, std::vector<project::Label> labels, id::ProjectID project);

// The position of version nr in a newest-first list of n versions, or an
// error when nr is not between 1 and n.
base::Result<std::size_t> VersionPosition(std::size_t n, int32_t nr);

// The field tables of the records, key by key in the fields' order: the
// one description of them, which drives ToJson and FromJson below, every
// writer that streams a case (the case lists, the project export), the
// pages' view of them and the store's rows (see "How a record is
// described" in src/README.md).
constexpr auto FieldsOf(const Step&) {
  using base::Field;
  return base::Fields{Field{"Action", &Step::Action}, Field{"ExpectedResult", &Step::ExpectedResult},
                      Field{"Index", &Step::Index}};
}
constexpr auto FieldsOf(const Precondition&) {
  using base::Field;
  return base::Fields{Field{"Id", &Precondition::Id}, Field{"TestVersion", &Precondition::TestVersion},
                      Field{"Content", &Precondition::Content}};
}
constexpr auto FieldsOf(const CaseVersion&) {
  using base::Field;
  using V = CaseVersion;
  return base::Fields{Field{"VersionNr", &V::VersionNr},
                      Field{"Message", &V::Message},
                      Field{"IsMinor", &V::IsMinor},
                      Field{"Description", &V::Description},
                      Field{"Preconditions", &V::Preconditions},
                      Field{"Versions", &V::Versions},
                      Field{"Duration", &V::Duration},
                      Field{"Steps", &V::Steps},
                      Field{"CreationDate", &V::CreationDate},
                      Field{"Case", &V::Case},
                      Field{"Tester", &V::Tester}};
}
constexpr auto FieldsOf(const CaseContent&) {
  using base::Field;
  using C = CaseContent;
  return base::Fields{Field{"Description", &C::Description}, Field{"Preconditions", &C::Preconditions},
                      Field{"Versions", &C::Versions}, Field{"Duration", &C::Duration}, Field{"Steps", &C::Steps}};
}
// Every key of the content is a field of the version.
constexpr auto KeysByHand(const CaseContent&) { return base::Keys{}; }
static_assert(base::kFitsIn<CaseContent, CaseVersion>);
constexpr auto FieldsOf(const Case&) {
  using base::Field;
  return base::Fields{Field{"Id", &Case::Id},         Field{"ProjectID", &Case::ProjectID},
                      Field{"Name", &Case::Name},     Field{"Project", &Case::Project},
                      Field{"Labels", &Case::Labels}, Field{"TestCaseVersions", &Case::TestCaseVersions}};
}

id::Json ToJson(const Step& s);
base::Result<void> FromJson(const id::Json& json, Step& s);
id::Json ToJson(const Precondition& p);
base::Result<void> FromJson(const id::Json& json, Precondition& p);
id::Json ToJson(const CaseVersion& v);
base::Result<void> FromJson(const id::Json& json, CaseVersion& v);
id::Json ToJson(const Case& c);
base::Result<void> FromJson(const id::Json& json, Case& c);

}  // namespace vnx::domain::test
