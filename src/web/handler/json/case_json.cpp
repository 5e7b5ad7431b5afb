#include "web/handler/json/case_json.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace test = domain::test;
using base::JsonWriter;

namespace {

void writeOwner(JsonWriter& w, const domain::id::ProjectID& project) {
  w.BeginObject().Key("ActorID").String(project.Owner()).EndObject();
}

void writeVersions(JsonWriter& w, const test::SUTVersions& versions) {
  w.BeginObject();
  for (const auto& [key, version] : versions) {
    w.Key(key).BeginObject().Key("Name").String(version.Name).Key("Variants").BeginArray();
    for (const auto& variant : version.Variants) w.BeginObject().Key("Name").String(variant.Name).EndObject();
    w.EndArray().EndObject();
  }
  w.EndObject();
}

// The rule of HideTesterEmails: a tester's own address, and every address
// for an administrator.
bool showsEmail(const domain::user::User& tester, const domain::user::User* reader) {
  return reader != nullptr && (reader->IsAdmin || reader->Name == tester.Name);
}

void writeTesters(JsonWriter& w, const std::map<std::string, domain::user::User>& testers,
                  const domain::user::User* reader) {
  w.BeginObject();
  for (const auto& [name, u] : testers) {
    w.Key(name).BeginObject();
    w.Key("DisplayName").String(u.DisplayName).Key("Name").String(u.Name);
    w.Key("Email").String(showsEmail(u, reader) ? std::string_view(u.Email) : std::string_view());
    w.Key("RegistrationDate").String(u.RegistrationDate.RFC3339()).Key("IsAdmin").Bool(u.IsAdmin);
    w.EndObject();
  }
  w.EndObject();
}

void writeVersion(JsonWriter& w, const test::CaseVersion& v, const domain::user::User* reader) {
  w.BeginObject();
  w.Key("VersionNr").Int(v.VersionNr).Key("Message").String(v.Message).Key("IsMinor").Bool(v.IsMinor);
  w.Key("Description").String(v.Description);
  w.Key("Preconditions").BeginArray();
  for (const auto& p : v.Preconditions) {
    w.BeginObject().Key("Id").Int(p.Id).Key("TestVersion").Int(p.TestVersion).Key("Content").String(p.Content);
    w.EndObject();
  }
  w.EndArray();
  w.Key("Versions");
  writeVersions(w, v.Versions);
  w.Key("Duration").BeginObject().Key("Duration").Int(v.Duration.Nanoseconds()).EndObject();
  w.Key("Steps").BeginArray();
  for (const auto& s : v.Steps) {
    w.BeginObject().Key("Action").String(s.Action).Key("ExpectedResult").String(s.ExpectedResult);
    w.Key("Index").Int(s.Index).EndObject();
  }
  w.EndArray();
  w.Key("CreationDate").String(v.CreationDate.RFC3339());
  w.Key("Case");
  writeOwner(w, v.Case.GetProjectID());
  w.Key("Tester");
  writeTesters(w, v.Tester, reader);
  w.EndObject();
}

}  // namespace

void WriteCaseJson(JsonWriter& w, const test::Case& c, const domain::user::User* reader) {
  w.BeginObject();
  w.Key("Id").Int(c.Id).Key("ProjectID").Int(c.ProjectID).Key("Name").String(c.Name);
  w.Key("Project");
  writeOwner(w, c.Project);
  w.Key("Labels").BeginArray();
  for (const auto& l : c.Labels) {
    w.BeginObject().Key("Name").String(l.Name).Key("Description").String(l.Description).Key("Color").String(l.Color);
    w.EndObject();
  }
  w.EndArray();
  w.Key("TestCaseVersions").BeginArray();
  for (const auto& v : c.TestCaseVersions) writeVersion(w, v, reader);
  w.EndArray();
  w.EndObject();
}

std::string CasesJson(const std::vector<test::Case>& cases, const domain::user::User* reader) {
  std::string out;
  // About a kilobyte per case of a few steps; one allocation in most lists.
  out.reserve(1024 * cases.size() + 2);
  JsonWriter w(out);
  w.BeginArray();
  for (const test::Case& c : cases) WriteCaseJson(w, c, reader);
  w.EndArray();
  return out;
}

}  // namespace vnx::web::handler::json
