#include "web/handler/projectexport/project_json.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::projectexport {

namespace base = platform::base;
namespace http = platform::http;
using base::Json;

namespace {

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth), '\t');
}

// The value at the nesting depth, one tab per level; scalars as the
// system's writer writes them (its escapes of "<", ">", "&" included).
void writeIndented(std::string& out, const Json& v, int depth) {
  switch (v.type()) {
    case Json::value_t::string:
      base::AppendJsonString(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ',';
        first = false;
        newline(out, depth + 1);
        writeIndented(out, e, depth + 1);
      }
      newline(out, depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(out, depth + 1);
        base::AppendJsonString(out, key);
        out += ": ";
        writeIndented(out, e, depth + 1);
      }
      newline(out, depth);
      out += '}';
      return;
    }
    default:
      out += base::ToJsonText(v);
      return;
  }
}

// Writes the document straight into its text, member by member, in the
// form writeIndented gives a tree: a tree per case would cost more to build
// and walk than writing the case itself. The writer puts the commas, the
// line breaks and the tabs; it does not check that the calls make a
// well-formed document.
class tabbedWriter {
 public:
  tabbedWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

  tabbedWriter& BeginObject() { return open('{'); }
  tabbedWriter& EndObject() { return close('}'); }
  tabbedWriter& BeginArray() { return open('['); }
  tabbedWriter& EndArray() { return close(']'); }
  tabbedWriter& Key(std::string_view key) {
    member();
    base::AppendJsonString(out_, key);
    out_ += ": ";
    afterKey_ = true;
    return *this;
  }
  tabbedWriter& String(std::string_view value) {
    member();
    base::AppendJsonString(out_, value);
    return *this;
  }
  tabbedWriter& Int(int64_t value) {
    member();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
    return *this;
  }
  tabbedWriter& Bool(bool value) {
    member();
    out_ += value ? "true" : "false";
    return *this;
  }
  // A value that is rarely more than empty, through its tree.
  tabbedWriter& Tree(const Json& value) {
    member();
    writeIndented(out_, value, depth_);
    return *this;
  }

 private:
  // Before a value or a key: the comma after the member before and the
  // line break; a value after its key goes on the key's line.
  void member() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (open_.empty()) return;
    if (open_.back()) out_ += ',';
    open_.back() = true;
    newline(out_, depth_);
  }
  tabbedWriter& open(char bracket) {
    member();
    out_ += bracket;
    open_.push_back(false);
    ++depth_;
    return *this;
  }
  // An empty object or array closes on its own line: "{}", "[]".
  tabbedWriter& close(char bracket) {
    --depth_;
    const bool filled = open_.back();
    open_.pop_back();
    if (filled) newline(out_, depth_);
    out_ += bracket;
    return *this;
  }

  std::string& out_;
  int depth_;
  // Per open object or array: whether it holds a member yet.
  std::vector<bool> open_;
  bool afterKey_ = false;
};

// {"ActorID": owner}: the JSON form of a project's and of a case's
// identifier.
void writeOwner(tabbedWriter& w, const std::string& owner) { w.BeginObject().Key("ActorID").String(owner).EndObject(); }

// The case as domain::test::ToJson has it, key by key.
void writeCase(tabbedWriter& w, const domain::test::Case& c) {
  w.BeginObject();
  w.Key("Id").Int(c.Id);
  w.Key("ProjectID").Int(c.ProjectID);
  w.Key("Name").String(c.Name);
  w.Key("Project");
  writeOwner(w, c.Project.Owner());
  w.Key("Labels").Tree(domain::id::ToJson(c.Labels));
  w.Key("TestCaseVersions").BeginArray();
  for (const domain::test::CaseVersion& v : c.TestCaseVersions) {
    w.BeginObject();
    w.Key("VersionNr").Int(v.VersionNr);
    w.Key("Message").String(v.Message);
    w.Key("IsMinor").Bool(v.IsMinor);
    w.Key("Description").String(v.Description);
    w.Key("Preconditions").BeginArray();
    for (const domain::test::Precondition& p : v.Preconditions) {
      w.BeginObject().Key("Id").Int(p.Id).Key("TestVersion").Int(p.TestVersion).Key("Content").String(p.Content);
      w.EndObject();
    }
    w.EndArray();
    w.Key("Versions").Tree(domain::id::ToJson(v.Versions));
    w.Key("Duration").BeginObject().Key("Duration").Int(v.Duration.Nanoseconds()).EndObject();
    w.Key("Steps").BeginArray();
    for (const domain::test::Step& s : v.Steps) {
      w.BeginObject().Key("Action").String(s.Action).Key("ExpectedResult").String(s.ExpectedResult);
      w.Key("Index").Int(s.Index).EndObject();
    }
    w.EndArray();
    w.Key("CreationDate").String(v.CreationDate.RFC3339());
    w.Key("Case");
    writeOwner(w, v.Case.Owner());
    w.Key("Tester").Tree(domain::id::ToJson(v.Tester));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace

base::Result<std::vector<domain::test::Case>> GetCases(const TestCaseLister& cl,
                                                       const domain::project::Project& project) {
  return cl.List(project.ID());
}

base::Result<std::string> buildJsonForProject(const domain::project::Project& project,
                                              const std::vector<domain::test::Case>& cases) {
  std::string out = "{";
  newline(out, 1);
  out += "\"Project\": ";
  writeIndented(out, domain::project::ToJson(project), 1);
  out += ',';
  newline(out, 1);
  out += "\"Cases\": ";
  if (cases.empty()) {
    out += "null";
  } else {
    out += '[';
    tabbedWriter w(out, 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::size_t start = out.size();
      if (i > 0) out += ',';
      newline(out, 2);
      writeCase(w, cases[i]);
      // A document of many cases runs to tens of megabytes. Grown by
      // doubling it would be copied into fresh memory again and again, and
      // the page faults of that memory cost more than writing it; sized
      // once from the first case (a quarter more, for longer ones), it is
      // copied once at most.
      if (i == 0) out.reserve(out.size() + (out.size() - start + (out.size() - start) / 4) * cases.size());
    }
    newline(out, 1);
    out += ']';
  }
  out += "\n}";
  return out;
}


http::Handler ProjectJson(const Stores& stores) {
  return [cl = Require(stores.cases, "ProjectJson", "cases")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);

    // A document without the cases would look complete to whoever keeps it,
    // so a failed read is answered as the error it is.
    auto cases = GetCases(*cl, *c.Project);
    if (!cases.Ok()) return errors::Handle(cases.Err(), w, r);

    auto document = buildJsonForProject(*c.Project, *cases);
    if (!document.Ok()) return errors::Handle(document.Err(), w, r);

    w.Header().Set("Content-Disposition",
                   httputil::AttachmentDisposition(c.Project->Name + std::string(kFileSuffix)));
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    w.WriteHeader(http::kStatusOK);
    // Moved, not copied: the document may be large.
    w.MutableBody() = std::move(*document);
  };
}

}  // namespace vnx::web::handler::projectexport
