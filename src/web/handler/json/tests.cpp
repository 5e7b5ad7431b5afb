#include "web/handler/json/tests.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/memory.h"
#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/json/answer.h"
#include "web/handler/json/case_json.h"
#include "web/handler/memory_release.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

template <class T>
base::Json listOf(std::vector<T>& records, const domain::user::User* reader) {
  base::Json list = base::Json::array();
  for (T& record : records) {
    HideTesterEmails(record, reader);
    list.push_back(ToJson(record));
  }
  return list;
}

// How many cases one piece of the list holds: a few hundred kilobytes.
constexpr std::size_t kCasesPerPiece = 50;

// The list of a project's cases as the answer's body, written while it is
// sent: one batch read from the store, then written, then the next, so that
// the answer holds one batch at a time whatever the project's size. The
// text is the one CasesJson writes for the whole list.
class casesStream final : public http::BodyStream {
 public:
  casesStream(std::unique_ptr<TestCaseReader> reader, std::vector<test::Case> first,
              std::shared_ptr<const domain::user::User> user, std::string project)
      : reader_(std::move(reader)), cases_(std::move(first)), user_(std::move(user)), project_(std::move(project)) {}
  ~casesStream() override { platform::base::ReleaseFreeMemory(written_); }

  http::StreamStep Next(std::string& out) override {
    if (begun_) {
      // The cases written last lend their memory to the next batch.
      if (auto read = reader_->NextInto(kCasesPerPiece, cases_); !read.Ok()) {
        base::LogPrint(fmt::format("The list of the test cases of {} ends before its end: {}", project_,
                                   read.Err().Message()));
        return http::StreamStep::kFailed;
      }
    } else {
      out += '[';
      begun_ = true;
    }
    for (const test::Case& c : cases_) {
      if (any_) out += ',';
      any_ = true;
      base::JsonWriter w(out);
      WriteCaseJson(w, c, user_.get());
    }
    written_ += out.size();
    if (cases_.empty()) {
      out += ']';
      return http::StreamStep::kDone;
    }
    return http::StreamStep::kMore;
  }

 private:
  std::unique_ptr<TestCaseReader> reader_;
  std::vector<test::Case> cases_;  // the batch being written
  std::shared_ptr<const domain::user::User> user_;
  std::string project_;
  std::size_t written_ = 0;
  bool begun_ = false;
  bool any_ = false;  // whether a case is written yet
};

}  // namespace

http::Handler CasesGet(const Stores& stores) {
  return [reader = Require(stores.caseReader, "CasesGet", "caseReader")](http::ResponseWriter& w,
                                                                        http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    // A failing store is answered as the error it is while it still can
    // be: the first batch is read before the answer is begun.
    auto cases = reader->Read(c.Project->ID());
    if (!cases.Ok()) return errors::Handle(cases.Err(), w, r);
    auto first = (*cases)->Next(kCasesPerPiece);
    if (!first.Ok()) return errors::Handle(first.Err(), w, r);
    if (first->empty()) return WriteJsonText(w, CasesJson({}, c.User.get()));
    w.Header().Set("Content-Type", "application/json");
    w.WriteHeader(http::kStatusOK);
    w.Stream(std::make_unique<casesStream>(std::move(*cases), std::move(*first), c.User, c.Project->ID().String()));
  };
}

http::Handler SequencesGet(const Stores& stores) {
  return [lister = Require(stores.sequences, "SequencesGet", "sequences")](http::ResponseWriter& w,
                                                                          http::Request& r) {
    ReleaseMemoryAfter release(w);
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto sequences = lister->List(c.Project->ID());
    if (!sequences.Ok()) return errors::Handle(sequences.Err(), w, r);
    WriteJson(w, listOf(*sequences, c.User.get()));
  };
}

void CaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
  std::string text;
  base::JsonWriter writer(text);
  WriteCaseJson(writer, *c.Case, c.User.get());
  WriteJsonText(w, std::move(text));
}

void SequenceGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Sequence == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
  test::Sequence shown = *c.Sequence;
  HideTesterEmails(shown, c.User.get());
  WriteJson(w, ToJson(shown));
}

}  // namespace vnx::web::handler::json
