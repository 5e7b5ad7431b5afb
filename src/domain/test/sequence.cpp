/*
 * Builds test sequences and their versions, and derives duration, step counts and common SUT
 * variants from the listed cases. The derived values go through current, which takes the front
 * version of a case, so a new case version changes them. NewTestSequence makes the sequence, then
 * NewTestSequenceVersion lays the content over an empty version and NewVersionFrom adds the note
 * and the computed info. SequenceInfo is a snapshot: after a change to the cases it is stale until
 * UpdateInfo runs.
 */
#include "domain/test/sequence.h"

#include <algorithm>

#include "domain/test/versioned.h"

namespace vnx::domain::test {

using id::FromJson;
using id::ToJson;

namespace {

constexpr const char* kInitialSequenceMessage = "Initial test sequence created";

// The current version of a case, or nullptr for a case without versions.
const CaseVersion* current(const Case& c) { return c.TestCaseVersions.empty() ? nullptr : &c.TestCaseVersions.front(); }

int32_t stepsOf(const Case& c) {
  const CaseVersion* v = current(c);
  return v ? static_cast<int32_t>(v->Steps.size()) : 0;
}

SequenceInfo computeInfo(const std::vector<Case>& cases) {
  // The durations are summed before the split into hours and minutes, so minutes carry over: 50
  // and 30 minutes give 1 hour and 20 minutes.
  const duration::HHMMSS d = CalculateDuration(cases).ConvertToHHMMSS();
  return SequenceInfo{
      .Versions = CalculateSUTVariants(cases),
      .DurationHours = d.Hours,
      .DurationMin = d.Minutes,
  };
}

}  // namespace

bool ContainsVariant(const std::vector<project::Variant>& variantList, const project::Variant& variant) {
  return std::any_of(variantList.begin(), variantList.end(),
                     [&](const project::Variant& v) { return v.Name == variant.Name; });
}

SUTVersions CalculateSUTVariants(const std::vector<Case>& cases) {
  SUTVersions result;
  if (cases.empty()) return result;
  // The first case supplies the starting set and the loop below can only remove from it, which is
  // why variants keep the first case's order.
  if (const CaseVersion* first = current(cases.front())) {
    for (const auto& [name, version] : first->Versions) result.emplace(name, version);
  }
  for (const Case& c : cases) {
    const CaseVersion* v = current(c);
    // A single case that applies to nothing leaves nothing in common, so whatever matched so far
    // is dropped.
    if (v == nullptr || v->Versions.empty()) return {};
    for (auto it = result.begin(); it != result.end();) {
      auto theirs = v->Versions.find(it->first);
      if (theirs == v->Versions.end()) {
        // erase already returns the next entry; advancing again would skip one.
        it = result.erase(it);
        continue;
      }
      auto& variants = it->second.Variants;
      std::erase_if(variants, [&](const project::Variant& variant) {
        return !ContainsVariant(theirs->second.Variants, variant);
      });
      ++it;
    }
  }
  return result;
}

duration::Duration CalculateDuration(const std::vector<Case>& cases) {
  // Saturates rather than wraps around: no case can be refused for what
  // the sequences that list it add up to.
  duration::Duration sum;
  for (const Case& c : cases) {
    if (const CaseVersion* v = current(c)) sum = sum.Add(v->Duration);
  }
  return sum;
}

SequenceVersion& UpdateInfo(SequenceVersion& ts) {
  ts.SequenceInfo = computeInfo(ts.Cases);
  return ts;
}

std::pair<int32_t, int32_t> SequenceVersion::ItemEstimatedDuration() const {
  const duration::HHMMSS d = CalculateDuration(Cases).ConvertToHHMMSS();
  // Minutes come first in this pair, the reverse of the field order in SequenceInfo.
  return {d.Minutes, d.Hours};
}

int32_t SequenceVersion::CountIncludedSteps() const {
  int32_t n = 0;
  for (const Case& c : Cases) n += stepsOf(c);
  return n;
}

int32_t SequenceVersion::CountIncludedStepsUpTo(int32_t maxCaseNr) const {
  int32_t n = 0;
  // The sign is tested before the cast, which would turn -1 into a huge index and count all cases.
  // The limit is inclusive: with 3, 4 and 5 steps, a maxCaseNr of 1 gives 7.
  for (std::size_t i = 0; i < Cases.size() && maxCaseNr >= 0 && i <= static_cast<std::size_t>(maxCaseNr); ++i) {
    n += stepsOf(Cases[i]);
  }
  return n;
}

base::Result<const Case*> SequenceVersion::CaseAt(int32_t caseNr) const {
  if (caseNr < 0 || static_cast<std::size_t>(caseNr) >= Cases.size()) {
    return base::Errorf("case {} does not exist; the sequence version has {} cases", caseNr, Cases.size());
  }
  // Points into Cases, so it must not be kept across a change to that vector.
  return &Cases[static_cast<std::size_t>(caseNr)];
}

base::Result<const SequenceVersion*> Sequence::CurrentVersion() const {
  return currentVersionOf(SequenceVersions, "test sequence", Name);
}

base::Result<SequenceVersion*> Sequence::CurrentVersion() {
  return currentVersionOf(SequenceVersions, "test sequence", Name);
}

base::Result<const SequenceVersion*> Sequence::VersionByNr(int32_t nr) const {
  return versionByNrOf(SequenceVersions, nr);
}

void Sequence::AddVersion(SequenceVersion version) {
  // Inserting at the front keeps the newest version at position 0, where CurrentVersion looks. The
  // other versions shift, so version pointers taken earlier are no longer valid.
  SequenceVersions.insert(SequenceVersions.begin(), std::move(version));
}

// The tester map is replaced as a whole, so an empty list removes the testers. Older versions keep
// theirs.
base::Result<void> Sequence::SetTestersOfTestSequence(const std::vector<user::User>& testers) {
  auto current = CurrentVersion();
  if (!current.Ok()) return std::move(current).Err();
  (*current)->Tester = testersByName(testers);
  return base::Success();
}

SequenceVersion WithContent(SequenceVersion version, SequenceContent content) {
  base::MoveFields(std::move(content), version);
  return version;
}

bool SameVersion(const SequenceVersion& a, const SequenceVersion& b) {
  // A version made by WithContent from the current one keeps its number, date and info, so in that
  // use a difference comes from the edited content.
  return base::SameFields(a, b, asTheEditorSees{});
}

SequenceVersion NewVersionFrom(SequenceVersion v, const VersionNote& note, id::TestID testsequence) {
  noteVersion(v, note);
  v.SequenceInfo = computeInfo(v.Cases);
  v.Testsequence = std::move(testsequence);
  // v may be a copy of an existing version that still carries testers.
  v.Tester.clear();
  return v;
}

SequenceVersion NewTestSequenceVersion(SequenceContent content, const VersionNote& note, id::TestID testsequence) {
  // The content goes in first because noteVersion trims the description it finds in the version.
  return NewVersionFrom(WithContent(SequenceVersion{}, std::move(content)), note, std::move(testsequence));
}

Sequence NewTestSequence(std::string_view name, SequenceContent content, std::vector<project::Label> labels,
                         id::ProjectID project) {
  auto s = newTestOf<Sequence>(name, std::move(project), std::move(labels));
  // The ID is built from the project and the trimmed name, so newTestOf has to run before s.ID()
  // is taken.
  s.SequenceVersions.push_back(
      NewTestSequenceVersion(std::move(content), {.VersionNr = 1, .Message = kInitialSequenceMessage}, s.ID()));
  return s;
}

// --- JSON ---

id::Json ToJson(const SequenceInfo& i) { return id::FieldsToJson(i); }

base::Result<void> FromJson(const id::Json& json, SequenceInfo& i) {
  return id::FieldsFromJson(json, i, "sequence information");
}

// The FieldsOf table sets the keys and their order, so a change there changes the JSON.
id::Json ToJson(const SequenceVersion& v) { return id::FieldsToJson(v); }

base::Result<void> FromJson(const id::Json& json, SequenceVersion& v) {
  return id::FieldsFromJson(json, v, "a test sequence version");
}

id::Json ToJson(const Sequence& s) { return id::FieldsToJson(s); }

base::Result<void> FromJson(const id::Json& json, Sequence& s) {
  return id::FieldsFromJson(json, s, "a test sequence");
}

}  // namespace vnx::domain::test
