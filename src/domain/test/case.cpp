#include "domain/test/case.h"

#include "platform/base/text.h"

namespace vnx::domain::test {

using id::FromJson;
using id::ToJson;

namespace {

constexpr const char* kInitialCaseMessage = "Initial test case created";

}  // namespace

base::Result<std::size_t> VersionPosition(std::size_t n, int32_t nr) {
  if (nr < 1 || static_cast<std::size_t>(nr) > n) {
    return base::Errorf("version {} does not exist; there are {} versions", nr, n);
  }
  return n - static_cast<std::size_t>(nr);
}

base::Result<const Step*> CaseVersion::GetStep(int32_t stepNr) const {
  if (stepNr < 1 || static_cast<std::size_t>(stepNr) > Steps.size()) {
    return base::Errorf("step {} does not exist; the version has {} steps", stepNr, Steps.size());
  }
  return &Steps[static_cast<std::size_t>(stepNr) - 1];
}

base::Result<const CaseVersion*> Case::CurrentVersion() const {
  if (TestCaseVersions.empty()) return base::Errorf("the test case {} has no versions", Name);
  return &TestCaseVersions.front();
}

base::Result<CaseVersion*> Case::CurrentVersion() {
  if (TestCaseVersions.empty()) return base::Errorf("the test case {} has no versions", Name);
  return &TestCaseVersions.front();
}

base::Result<const CaseVersion*> Case::VersionByNr(int32_t nr) const {
  auto position = VersionPosition(TestCaseVersions.size(), nr);
  if (!position.Ok()) return std::move(position).Err();
  return &TestCaseVersions[*position];
}

void Case::AddVersion(CaseVersion version) { TestCaseVersions.insert(TestCaseVersions.begin(), std::move(version)); }

base::Result<void> Case::SetTestersOfTestCase(const std::vector<user::User>& testers) {
  auto current = CurrentVersion();
  if (!current.Ok()) return std::move(current).Err();
  std::map<std::string, user::User> byName;
  for (const user::User& u : testers) byName.insert_or_assign(u.Name, u);
  (*current)->Tester = std::move(byName);
  return base::Success();
}

CaseVersion NewTestCaseVersion(int32_t version, bool isMinor, std::string_view message,
                               std::string_view description, std::vector<Precondition> preconditions,
                               SUTVersions versions, duration::Duration dur, id::TestID testcase) {
  CaseVersion v;
  v.VersionNr = version;
  v.Message = std::string(base::TrimSpace(message));
  v.IsMinor = isMinor;
  v.Description = std::string(base::TrimSpace(description));
  v.Preconditions = std::move(preconditions);
  v.Versions = std::move(versions);
  v.Duration = dur;
  v.CreationDate = base::Time::Now().Round();
  v.Case = std::move(testcase);
  return v;
}

Case NewTestCase(std::string_view name, std::string_view description, std::vector<Precondition> preconditions,
                 std::vector<project::Label> labels, SUTVersions versions, duration::Duration dur,
                 id::ProjectID project) {
  Case c;
  c.Name = std::string(base::TrimSpace(name));
  c.Project = std::move(project);
  c.Labels = std::move(labels);
  c.TestCaseVersions.push_back(NewTestCaseVersion(1, false, kInitialCaseMessage, description,
                                                  std::move(preconditions), std::move(versions), dur, c.ID()));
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
