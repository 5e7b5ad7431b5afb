#include "web/handler/json/sequence_json.h"

#include "web/handler/json/case_json.h"

namespace vnx::web::handler::json {

namespace test = domain::test;
using platform::base::JsonWriter;

namespace {

void writeActor(JsonWriter& w, const domain::id::ProjectID& project) {
  w.BeginObject().Key("ActorID").String(project.Owner()).EndObject();
}

// The SUT versions the cases have in common.
void writeCommonVersions(JsonWriter& w, const test::SUTVersions& versions) {
  w.BeginObject();
  for (const auto& [key, version] : versions) {
    w.Key(key).BeginObject().Key("Name").String(version.Name).Key("Variants").BeginArray();
    for (const auto& variant : version.Variants) w.BeginObject().Key("Name").String(variant.Name).EndObject();
    w.EndArray().EndObject();
  }
  w.EndObject();
}

// The testers as domain::user::UserForReader writes them for the reader.
void writeSequenceTesters(JsonWriter& w, const std::map<std::string, domain::user::User>& testers,
                          const domain::user::User* reader) {
  const domain::user::UserForReader shown{reader};
  w.BeginObject();
  for (const auto& [name, u] : testers) {
    w.Key(name);
    shown(w, u);
  }
  w.EndObject();
}

void writeSequenceVersion(JsonWriter& w, const test::SequenceVersion& v, const domain::user::User* reader) {
  w.BeginObject();
  w.Key("VersionNr").Int(v.VersionNr).Key("Message").String(v.Message).Key("IsMinor").Bool(v.IsMinor);
  w.Key("Description").String(v.Description);
  w.Key("Preconditions").BeginArray();
  for (const auto& p : v.Preconditions) {
    w.BeginObject().Key("Id").Int(p.Id).Key("TestVersion").Int(p.TestVersion).Key("Content").String(p.Content);
    w.EndObject();
  }
  w.EndArray();
  w.Key("CreationDate").String(v.CreationDate.RFC3339());
  w.Key("Cases").BeginArray();
  for (const auto& c : v.Cases) WriteCaseJson(w, c, reader);
  w.EndArray();
  w.Key("SequenceInfo").BeginObject().Key("Versions");
  writeCommonVersions(w, v.SequenceInfo.Versions);
  w.Key("DurationHours").Int(v.SequenceInfo.DurationHours).Key("DurationMin").Int(v.SequenceInfo.DurationMin);
  w.EndObject();
  w.Key("Tester");
  writeSequenceTesters(w, v.Tester, reader);
  w.Key("Testsequence");
  writeActor(w, v.Testsequence.GetProjectID());
  w.EndObject();
}

}  // namespace

void WriteSequenceJson(JsonWriter& w, const test::Sequence& s, const domain::user::User* reader) {
  w.BeginObject();
  w.Key("Id").Int(s.Id).Key("ProjectId").Int(s.ProjectId).Key("Name").String(s.Name);
  w.Key("Project");
  writeActor(w, s.Project);
  w.Key("Labels").BeginArray();
  for (const auto& l : s.Labels) {
    w.BeginObject().Key("Name").String(l.Name).Key("Description").String(l.Description).Key("Color").String(l.Color);
    w.EndObject();
  }
  w.EndArray();
  w.Key("SequenceVersions").BeginArray();
  for (const auto& v : s.SequenceVersions) writeSequenceVersion(w, v, reader);
  w.EndArray();
  w.EndObject();
}

}  // namespace vnx::web::handler::json
