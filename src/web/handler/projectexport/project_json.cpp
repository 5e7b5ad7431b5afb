#include "web/handler/projectexport/project_json.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/json_fields.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::projectexport {

namespace base = platform::base;
namespace http = platform::http;

namespace {

// A comma, a line break and tabs, to be written in part in one go.
constexpr std::string_view kBreak = ",\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
constexpr int kBreakTabs = static_cast<int>(kBreak.size()) - 2;

// A line break and the indentation of the depth; after a comma with one.
void newline(std::string& out, int depth, bool comma = false) {
  if (depth > kBreakTabs) {
    if (comma) out += ',';
    out += '\n';
    out.append(static_cast<std::size_t>(depth), '\t');
    return;
  }
  const std::size_t skip = comma ? 0 : 1;
  out.append(kBreak.data() + skip, 2 - skip + static_cast<std::size_t>(depth));
}

// Writes the document straight into its text, member by member, one tab
// per level of nesting, ": " after each key, the scalars as the system's
// writer writes them (its escapes of "<", ">", "&" included), an empty
// object or array as "{}" or "[]": a tree per case would cost more to build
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

 private:
  // Before a value or a key: the comma after the member before and the
  // line break; a value after its key goes on the key's line.
  void member() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (open_.empty()) return;
    newline(out_, depth_, open_.back() != 0);
    open_.back() = 1;
  }
  tabbedWriter& open(char bracket) {
    member();
    out_ += bracket;
    open_.push_back(0);
    ++depth_;
    return *this;
  }
  // An empty object or array closes on its own line: "{}", "[]".
  tabbedWriter& close(char bracket) {
    --depth_;
    const bool filled = open_.back() != 0;
    open_.pop_back();
    if (filled) newline(out_, depth_);
    out_ += bracket;
    return *this;
  }

  std::string& out_;
  int depth_;
  // Per open object or array: whether it holds a member yet.
  std::vector<char> open_;
  bool afterKey_ = false;
};

// The document in parts, as its cases come: the head with the project, the
// cases batch by batch, the end. Each part may go into a text of its own.
class documentWriter {
 public:
  static void Head(std::string& out, const domain::project::Project& project) {
    out += '{';
    newline(out, 1);
    out += "\"Project\": ";
    // The project as domain::project::ToJson has it, by its field table.
    tabbedWriter w(out, 1);
    base::WriteJsonValue(w, project);
    out += ',';
    newline(out, 1);
    out += "\"Cases\": ";
  }
  explicit documentWriter(const domain::user::User* reader) : testers_{reader} {}

  void Cases(std::string& out, const std::vector<domain::test::Case>& cases) {
    tabbedWriter w(out, 2);
    for (const domain::test::Case& c : cases) {
      out += any_ ? ',' : '[';
      any_ = true;
      newline(out, 2);
      // The case as domain::test::ToJson has it, by the same field tables,
      // its testers as the reader may see them.
      base::WriteJsonValue(w, c, testers_);
    }
  }
  void End(std::string& out) const {
    if (any_) {
      newline(out, 1);
      out += ']';
    } else {
      out += "null";
    }
    out += "\n}";
  }

 private:
  domain::user::UserForReader testers_;
  bool any_ = false;  // whether a case is written yet
};

// How many cases go into one piece of the streamed document: a few hundred
// kilobytes for cases of usual size, so that a piece is written in one go
// and the memory of one piece serves the next.
constexpr std::size_t kCasesPerPiece = 50;

// The document as the answer's body, written while it is sent: the project
// and the first cases (read before the answer was begun, so that a failing
// store could still be answered as an error), then one batch of cases after
// another from the reader.
class documentStream final : public http::BodyStream {
 public:
  documentStream(domain::project::Project project, std::shared_ptr<const domain::user::User> user,
                 std::unique_ptr<TestCaseReader> reader, std::vector<domain::test::Case> first, std::stop_token gone)
      : project_(std::move(project)),
        user_(std::move(user)),
        reader_(std::move(reader)),
        cases_(std::move(first)),
        gone_(std::move(gone)),
        writer_(user_.get()) {}

  // The list's keys and the batch of cases written last, which takes
  // about as much as its text.
  std::size_t HeldBytes() const override { return reader_->HeldBytes() + lastPiece_; }

  http::StreamStep Next(std::string& out) override {
    if (gone_.stop_requested()) return http::StreamStep::kFailed;  // nobody reads the rest
    if (!begun_) {
      begun_ = true;
      documentWriter::Head(out, project_);
      writer_.Cases(out, cases_);
      lastPiece_ = out.size();
      return http::StreamStep::kMore;
    }
    // The cases written last lend their memory to the next batch.
    if (auto read = reader_->NextInto(kCasesPerPiece, cases_); !read.Ok()) {
      base::LogPrint(fmt::format("The export of the project {:?} of {:?} ends before its end: {}", project_.Name,
                                 project_.Owner.Actor(), read.Err().Message()));
      return http::StreamStep::kFailed;
    }
    if (cases_.empty()) {
      writer_.End(out);
      return http::StreamStep::kDone;
    }
    writer_.Cases(out, cases_);
    lastPiece_ = out.size();
    return http::StreamStep::kMore;
  }

 private:
  domain::project::Project project_;
  std::shared_ptr<const domain::user::User> user_;  // the reader, whom the testers are shown to
  std::unique_ptr<TestCaseReader> reader_;
  std::vector<domain::test::Case> cases_;  // the batch being written
  std::stop_token gone_;                   // asked to stop once the client has gone
  documentWriter writer_;
  std::size_t lastPiece_ = 0;  // the bytes of the piece written last
  bool begun_ = false;
};

}  // namespace

base::Result<std::unique_ptr<TestCaseReader>> GetCases(const TestCaseStreamer& cs,
                                                       const domain::project::Project& project) {
  return cs.Read(project.ID());
}

base::Result<std::string> buildJsonForProject(const domain::project::Project& project,
                                              const std::vector<domain::test::Case>& cases,
                                              const domain::user::User* reader) {
  std::string out;
  documentWriter writer(reader);
  documentWriter::Head(out, project);
  writer.Cases(out, cases);
  writer.End(out);
  return out;
}

Body ProjectJson(const Stores& stores) {
  return [cs = Require(stores.cases, "ProjectJson", "cases")](const Entities& e, http::ResponseWriter& w,
                                                              http::Request& r) -> Outcome {
    const domain::project::Project& project = e.Project();
    // A document without the cases would look complete to whoever keeps it,
    // so a failed read is answered as the error it is, while it still can
    // be: before the answer is begun. A read failing later cuts the
    // download short instead.
    auto reader = GetCases(*cs, project);
    if (!reader.Ok()) return std::move(reader).Err();
    auto first = (*reader)->Next(kCasesPerPiece);
    if (!first.Ok()) return std::move(first).Err();

    w.Header().Set("Content-Disposition", httputil::AttachmentDisposition(project.Name + std::string(kFileSuffix)));
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    w.WriteHeader(http::kStatusOK);
    if (first->empty()) {
      auto document = buildJsonForProject(project, {}, e.User());
      if (!document.Ok()) return std::move(document).Err();
      w.Write(*document);
      return Answered();
    }
    // Tens of megabytes for a project of many cases: written while it is
    // sent, a piece at a time, instead of whole in memory first.
    w.Stream(std::make_unique<documentStream>(project, e.Shared().User, std::move(*reader), std::move(*first),
                                              r.ClientGone()));
    return Answered();
  };
}

}  // namespace vnx::web::handler::projectexport
