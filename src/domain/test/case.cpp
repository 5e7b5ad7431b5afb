/*
 * Creates test cases and their versions, finds versions in the newest-first list, and compares and
 * converts them. A version made from bare content and one made from an existing version both end
 * in NewVersionFrom, which applies the note and drops the testers. To save an edit, a caller takes
 * NextVersionNr, builds the version with it and then calls AddVersion.
 */
#include "domain/test/case.h"

#include "domain/test/versioned.h"

namespace vnx::domain::test {

using id::FromJson;
using id::ToJson;

namespace {

constexpr const char* kInitialCaseMessage = "Initial test case created";

}  // namespace

base::Result<std::size_t> VersionPosition(std::size_t n, int32_t nr) {
  // Zero has to be refused: it would give position n, one past the end. With n = 4, version 4
  // gives 0 and version 1 gives 3; with n = 0 every number is an error.
  if (nr < 1 || static_cast<std::size_t>(nr) > n) {
    return base::Errorf("version {} does not exist; there are {} versions", nr, n);
  }
  return n - static_cast<std::size_t>(nr);
}

base::Result<const CaseVersion*> Case::CurrentVersion() const {
  return currentVersionOf(TestCaseVersions, "test case", Name);
}

base::Result<CaseVersion*> Case::CurrentVersion() { return currentVersionOf(TestCaseVersions, "test case", Name); }

base::Result<const CaseVersion*> Case::VersionByNr(int32_t nr) const { return versionByNrOf(TestCaseVersions, nr); }

// The number is taken as given, and VersionByNr goes by position, so it must be NextVersionNr as
// read before the call. Inserting in front moves the older versions back one place, so pointers
// got earlier from CurrentVersion or VersionByNr are no longer valid.
void Case::AddVersion(CaseVersion version) { TestCaseVersions.insert(TestCaseVersions.begin(), std::move(version)); }

base::Result<void> Case::SetTestersOfTestCase(const std::vector<user::User>& testers) {
  auto current = CurrentVersion();
  // The error moves into a result of another type: CurrentVersion carries a pointer, this method
  // nothing.
  if (!current.Ok()) return std::move(current).Err();
  (*current)->Tester = testersByName(testers);
  return base::Success();
}

// Works on its own copy of the version. Content fields left empty overwrite too, so content
// without steps clears the steps.
CaseVersion WithContent(CaseVersion version, CaseContent content) {
  base::MoveFields(std::move(content), version);
  return version;
}

bool SameVersion(const CaseVersion& a, const CaseVersion& b) { return base::SameFields(a, b, asTheEditorSees{}); }

CaseVersion NewVersionFrom(CaseVersion v, const VersionNote& note, id::TestID testCase) {
  noteVersion(v, note);
  v.Case = std::move(testCase);
  // A version copied from the current one brings its testers along.
  v.Tester.clear();
  return v;
}

CaseVersion NewTestCaseVersion(CaseContent content, const VersionNote& note, id::TestID testCase) {
  return NewVersionFrom(WithContent(CaseVersion{}, std::move(content)), note, std::move(testCase));
}

Case NewTestCase(std::string_view name, CaseContent content, std::vector<project::Label> labels,
                 id::ProjectID project) {
  // The case comes first because c.ID() below is built from the trimmed name and the project, and
  // the first version has to carry that same id.
  auto c = newTestOf<Case>(name, std::move(project), std::move(labels));
  c.TestCaseVersions.push_back(
      NewTestCaseVersion(std::move(content), {.VersionNr = 1, .Message = kInitialCaseMessage}, c.ID()));
  return c;
}

// --- JSON ---

id::Json ToJson(const Step& s) { return id::FieldsToJson(s); }

base::Result<void> FromJson(const id::Json& json, Step& s) { return id::FieldsFromJson(json, s, "a step"); }

id::Json ToJson(const Precondition& p) { return id::FieldsToJson(p); }

base::Result<void> FromJson(const id::Json& json, Precondition& p) {
  return id::FieldsFromJson(json, p, "a precondition");
}

id::Json ToJson(const CaseVersion& v) { return id::FieldsToJson(v); }

base::Result<void> FromJson(const id::Json& json, CaseVersion& v) {
  return id::FieldsFromJson(json, v, "a test case version");
}

id::Json ToJson(const Case& c) { return id::FieldsToJson(c); }

base::Result<void> FromJson(const id::Json& json, Case& c) { return id::FieldsFromJson(json, c, "a test case"); }

}  // namespace vnx::domain::test
