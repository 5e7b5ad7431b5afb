#pragma once

// Test sequences: named, ordered lists of whole test cases, versioned like
// cases (newest first, version v of n at position n - v). A sequence version
// refers to whole cases, so its derived values (common SUT variants, total
// duration, step counts) follow the current version of each case at the time
// they are computed. A case without versions applies to no SUT version and
// counts no duration and no steps.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::domain::test {

// Values derived from the cases of a sequence version; not stored, computed
// when a version is made and whenever one is loaded.
struct SequenceInfo {
  SUTVersions Versions;       // SUT versions and variants common to all cases
  int32_t DurationHours = 0;  // whole hours of the total estimated duration
  int32_t DurationMin = 0;    // the remaining whole minutes, 0 to 59

  friend bool operator==(const SequenceInfo&, const SequenceInfo&) = default;
};

struct SequenceVersion {
  int32_t VersionNr = 0;
  std::string Message;
  bool IsMinor = false;
  std::string Description;
  std::vector<Precondition> Preconditions;
  base::Time CreationDate;
  std::vector<Case> Cases;  // in execution order
  test::SequenceInfo SequenceInfo;
  std::map<std::string, user::User> Tester;
  id::TestID Testsequence;

  id::TestVersionID ID() const { return id::NewTestVersionID(Testsequence, VersionNr); }

  // (minutes 0 to 59, whole hours) of the total estimated duration.
  std::pair<int32_t, int32_t> ItemEstimatedDuration() const;
  // The steps of the current versions of all cases together.
  int32_t CountIncludedSteps() const;
  // The same over the cases at positions 0 to maxCaseNr; 0 for a negative
  // maxCaseNr, all cases for one at or beyond the end.
  int32_t CountIncludedStepsUpTo(int32_t maxCaseNr) const;
  // The case at position caseNr (from 0); an error when there is none.
  base::Result<const Case*> CaseAt(int32_t caseNr) const;

  friend bool operator==(const SequenceVersion&, const SequenceVersion&) = default;
};

struct Sequence {
  int64_t Id = 0;
  int64_t ProjectId = 0;
  std::string Name;
  id::ProjectID Project;
  std::vector<project::Label> Labels;
  std::vector<SequenceVersion> SequenceVersions;  // newest first

  id::TestID ID() const { return id::NewTestID(Project, Name, id::TestKind::Sequence); }
  const std::string& ItemName() const { return Name; }
  void Rename(std::string_view n) { Name = std::string(n); }

  base::Result<const SequenceVersion*> CurrentVersion() const;
  base::Result<SequenceVersion*> CurrentVersion();
  base::Result<const SequenceVersion*> VersionByNr(int32_t nr) const;
  int32_t NextVersionNr() const { return static_cast<int32_t>(SequenceVersions.size()) + 1; }
  void AddVersion(SequenceVersion version);

  // Replaces the testers of the current version; an error without versions.
  base::Result<void> SetTestersOfTestSequence(const std::vector<user::User>& testers);

  friend bool operator==(const Sequence&, const Sequence&) = default;
};

// What the editor of a sequence sets of a version: its content, under the
// version's own keys and types, as CaseContent is for cases.
struct SequenceContent {
  std::string Description{};
  std::vector<Precondition> Preconditions{};
  std::vector<Case> Cases{};  // in execution order
};

// The version with the content's fields laid over its own (its
// SequenceInfo is left as it is).
SequenceVersion WithContent(SequenceVersion version, SequenceContent content);

// Whether the versions hold the same in every field of the version's
// table, compared as the editor sees them: preconditions by their texts,
// the cases by their names (so that the cases an edit names need not be
// loaded to find whether it changes anything), the rest exactly.
bool SameVersion(const SequenceVersion& a, const SequenceVersion& b);

// A new version of the content in `v`: numbered, minor and with the message
// as the note says, message and description trimmed, created now, the
// SequenceInfo computed from the cases, of the sequence, no testers.
SequenceVersion NewVersionFrom(SequenceVersion v, const VersionNote& note, id::TestID testsequence = {});
// The same of the content alone.
SequenceVersion NewTestSequenceVersion(SequenceContent content, const VersionNote& note, id::TestID testsequence = {});

// A new sequence (name trimmed) with its first version of the content:
// number 1, the message "Initial test sequence created", not minor, the
// SequenceInfo of the cases, no testers.
Sequence NewTestSequence(std::string_view name, SequenceContent content, std::vector<project::Label> labels,
                         id::ProjectID project);

// The SUT versions and variants that the current versions of all cases
// apply to; empty for no cases or when one case applies to no SUT version.
// A version whose variants are all removed stays with an empty list. The
// result shares nothing with the cases.
SUTVersions CalculateSUTVariants(const std::vector<Case>& cases);

// Whether some entry has the variant's name (exact comparison).
bool ContainsVariant(const std::vector<project::Variant>& variantList, const project::Variant& variant);

// The sum of the estimated durations of the cases' current versions.
duration::Duration CalculateDuration(const std::vector<Case>& cases);

// Recomputes the SequenceInfo of ts from its cases; returns ts.
SequenceVersion& UpdateInfo(SequenceVersion& ts);

// The field tables, as those of case.h.
constexpr auto FieldsOf(const SequenceInfo&) {
  using base::Field;
  return base::Fields{Field{"Versions", &SequenceInfo::Versions}, Field{"DurationHours", &SequenceInfo::DurationHours},
                      Field{"DurationMin", &SequenceInfo::DurationMin}};
}
constexpr auto FieldsOf(const SequenceVersion&) {
  using base::Field;
  using V = SequenceVersion;
  return base::Fields{Field{"VersionNr", &V::VersionNr},
                      Field{"Message", &V::Message},
                      Field{"IsMinor", &V::IsMinor},
                      Field{"Description", &V::Description},
                      Field{"Preconditions", &V::Preconditions},
                      Field{"CreationDate", &V::CreationDate},
                      Field{"Cases", &V::Cases},
                      Field{"SequenceInfo", &V::SequenceInfo},
                      Field{"Tester", &V::Tester},
                      Field{"Testsequence", &V::Testsequence}};
}
constexpr auto FieldsOf(const SequenceContent&) {
  using base::Field;
  using C = SequenceContent;
  return base::Fields{Field{"Description", &C::Description}, Field{"Preconditions", &C::Preconditions},
                      Field{"Cases", &C::Cases}};
}
constexpr auto KeysByHand(const SequenceContent&) { return base::Keys{}; }
static_assert(base::kFitsIn<SequenceContent, SequenceVersion>);
constexpr auto FieldsOf(const Sequence&) {
  using base::Field;
  using S = Sequence;
  return base::Fields{Field{"Id", &S::Id},         Field{"ProjectId", &S::ProjectId},
                      Field{"Name", &S::Name},     Field{"Project", &S::Project},
                      Field{"Labels", &S::Labels}, Field{"SequenceVersions", &S::SequenceVersions}};
}

id::Json ToJson(const SequenceInfo& i);
base::Result<void> FromJson(const id::Json& json, SequenceInfo& i);
id::Json ToJson(const SequenceVersion& v);
base::Result<void> FromJson(const id::Json& json, SequenceVersion& v);
id::Json ToJson(const Sequence& s);
base::Result<void> FromJson(const id::Json& json, Sequence& s);

}  // namespace vnx::domain::test
