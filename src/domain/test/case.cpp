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

CaseVersion NewTestCaseVersion(CaseVersionFields fields) {
  CaseVersion v;
  v.VersionNr = fields.VersionNr;
  v.Message = std::string(base::TrimSpace(fields.Message));
  v.IsMinor = fields.IsMinor;
  v.Description = std::string(base::TrimSpace(fields.Description));
  v.Preconditions = std::move(fields.Preconditions);
  v.Versions = std::move(fields.Versions);
  v.Duration = fields.Duration;
  v.CreationDate = base::Time::Now().Round();
  v.Case = std::move(fields.Case);
  return v;
}

Case NewTestCase(std::string_view name, std::string_view description, std::vector<Precondition> preconditions,
                 std::vector<project::Label> labels, SUTVersions versions, duration::Duration dur,
                 id::ProjectID project) {
  Case c;
  c.Name = std::string(base::TrimSpace(name));
  c.Project = std::move(project);
  c.Labels = std::move(labels);
  c.TestCaseVersions.push_back(NewTestCaseVersion({.VersionNr = 1,
                                                   .Message = kInitialCaseMessage,
                                                   .Description = std::string(description),
                                                   .Preconditions = std::move(preconditions),
                                                   .Versions = std::move(versions),
                                                   .Duration = dur,
                                                   .Case = c.ID()}));
  return c;
}

// --- JSON ---

id::Json ToJson(const Step& s) {
  id::Json json = id::Json::object();
  json["Action"] = s.Action;
  json["ExpectedResult"] = s.ExpectedResult;
  json["Index"] = s.Index;
  return json;
}

base::Result<void> FromJson(const id::Json& json, Step& s) {
  if (auto r = id::ExpectObject(json, "a step"); !r.Ok()) return r;
  return id::FirstError({id::ReadField(json, "Action", s.Action),
                     id::ReadField(json, "ExpectedResult", s.ExpectedResult), id::ReadField(json, "Index", s.Index)});
}

id::Json ToJson(const Precondition& p) {
  id::Json json = id::Json::object();
  json["Id"] = p.Id;
  json["TestVersion"] = p.TestVersion;
  json["Content"] = p.Content;
  return json;
}

base::Result<void> FromJson(const id::Json& json, Precondition& p) {
  if (auto r = id::ExpectObject(json, "a precondition"); !r.Ok()) return r;
  return id::FirstError({id::ReadField(json, "Id", p.Id), id::ReadField(json, "TestVersion", p.TestVersion),
                     id::ReadField(json, "Content", p.Content)});
}

id::Json ToJson(const CaseVersion& v) {
  id::Json json = id::Json::object();
  json["VersionNr"] = v.VersionNr;
  json["Message"] = v.Message;
  json["IsMinor"] = v.IsMinor;
  json["Description"] = v.Description;
  json["Preconditions"] = ToJson(v.Preconditions);
  json["Versions"] = ToJson(v.Versions);
  json["Duration"] = ToJson(v.Duration);
  json["Steps"] = ToJson(v.Steps);
  json["CreationDate"] = ToJson(v.CreationDate);
  json["Case"] = ToJson(v.Case);
  json["Tester"] = ToJson(v.Tester);
  return json;
}

base::Result<void> FromJson(const id::Json& json, CaseVersion& v) {
  if (auto r = id::ExpectObject(json, "a test case version"); !r.Ok()) return r;
  return id::FirstError({id::ReadField(json, "VersionNr", v.VersionNr), id::ReadField(json, "Message", v.Message),
                     id::ReadField(json, "IsMinor", v.IsMinor), id::ReadField(json, "Description", v.Description),
                     id::ReadField(json, "Preconditions", v.Preconditions),
                     id::ReadField(json, "Versions", v.Versions), id::ReadField(json, "Duration", v.Duration),
                     id::ReadField(json, "Steps", v.Steps), id::ReadField(json, "CreationDate", v.CreationDate),
                     id::ReadField(json, "Case", v.Case), id::ReadField(json, "Tester", v.Tester)});
}

id::Json ToJson(const Case& c) {
  id::Json json = id::Json::object();
  json["Id"] = c.Id;
  json["ProjectID"] = c.ProjectID;
  json["Name"] = c.Name;
  json["Project"] = ToJson(c.Project);
  json["Labels"] = ToJson(c.Labels);
  json["TestCaseVersions"] = ToJson(c.TestCaseVersions);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Case& c) {
  if (auto r = id::ExpectObject(json, "a test case"); !r.Ok()) return r;
  return id::FirstError({id::ReadField(json, "Id", c.Id), id::ReadField(json, "ProjectID", c.ProjectID),
                     id::ReadField(json, "Name", c.Name), id::ReadField(json, "Project", c.Project),
                     id::ReadField(json, "Labels", c.Labels),
                     id::ReadField(json, "TestCaseVersions", c.TestCaseVersions)});
}

}  // namespace vnx::domain::test
