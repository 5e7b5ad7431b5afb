#include "web/handler/json/tests.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/memory.h"
#include "platform/base/turns.h"
#include "web/handler/json/answer.h"
#include "web/handler/json/batch_ahead.h"
#include "web/handler/json/case_json.h"
#include "web/handler/json/sequence_json.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/memory_release.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

// How many records one piece of a list holds: a few hundred kilobytes (a
// sequence holds its cases whole).
constexpr std::size_t kCasesPerPiece = 50;
constexpr std::size_t kSequencesPerPiece = 10;

template <class Record>
using writeRecord = void (*)(base::JsonWriter&, const Record&, const domain::user::User*);

// The list of a project's cases or sequences as the answer's body, written
// while it is sent: one batch read from the store, then written, then the
// next, so that the answer holds at most two batches at a time whatever the
// project's size (the next is read while the last is written). Each batch
// is written in a turn of the heavy answers. The text is the one the
// records' writer gives for the whole list.
template <class Reader, class Record>
class recordsStream final : public http::BodyStream {
 public:
  recordsStream(std::unique_ptr<Reader> reader, std::vector<Record> first, std::size_t perPiece,
                writeRecord<Record> write, std::shared_ptr<const domain::user::User> user, std::string ending)
      : reader_(std::move(reader)),
        records_(std::move(first)),
        write_(write),
        user_(std::move(user)),
        ending_(std::move(ending)),
        ahead_([reader = reader_.get(), perPiece](std::vector<Record>& into) {
          return reader->NextInto(perPiece, into);
        }) {}
  ~recordsStream() override {
    ahead_.Stop();
    records_ = std::vector<Record>();
    next_ = std::vector<Record>();
    platform::base::ReleaseFreeMemory(written_);
  }

  http::StreamStep Next(std::string& out) override {
    if (begun_) {
      if (auto read = ahead_.Wait(); !read.Ok()) {
        base::LogPrint(fmt::format("{}: {}", ending_, read.Err().Message()));
        return http::StreamStep::kFailed;
      }
      // The records written last lend their memory to the batch after next.
      std::swap(records_, next_);
    } else {
      out += '[';
      begun_ = true;
    }
    if (records_.empty()) {
      out += ']';
      return http::StreamStep::kDone;
    }
    ahead_.Start(next_);
    base::Turns::Turn turn = HeavyAnswers().Take();
    for (const Record& record : records_) {
      if (any_) out += ',';
      any_ = true;
      base::JsonWriter w(out);
      write_(w, record, user_.get());
    }
    written_ += out.size();
    return http::StreamStep::kMore;
  }

 private:
  std::unique_ptr<Reader> reader_;
  std::vector<Record> records_;  // the batch being written
  std::vector<Record> next_;     // the batch being read
  writeRecord<Record> write_;
  std::shared_ptr<const domain::user::User> user_;
  std::string ending_;  // the log line of a list cut short
  std::size_t written_ = 0;
  bool begun_ = false;
  bool any_ = false;  // whether a record is written yet
  batchAhead<Record> ahead_;
};

// Answers the list from the reader: a failing store is answered as the
// error it is while it still can be, so the first batch is read before the
// answer is begun.
template <class Record, class Reader>
Outcome answerList(http::ResponseWriter& w, base::Result<std::unique_ptr<Reader>> reader, std::size_t perPiece,
                   writeRecord<Record> write, const Entities& e, std::string ending) {
  if (!reader.Ok()) return std::move(reader).Err();
  base::Turns::Turn turn = HeavyAnswers().Take();
  auto first = (*reader)->Next(perPiece);
  turn.End();
  if (!first.Ok()) return std::move(first).Err();
  if (first->empty()) {
    WriteJsonText(w, "[]");
    return Answered();
  }
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(http::kStatusOK);
  w.Stream(std::make_unique<recordsStream<Reader, Record>>(std::move(*reader), std::move(*first), perPiece, write,
                                                           e.Shared().User, std::move(ending)));
  return Answered();
}

}  // namespace

Body CasesGet(const Stores& stores) {
  return [reader = Require(stores.caseReader, "CasesGet", "caseReader")](const Entities& e, http::ResponseWriter& w,
                                                                         http::Request&) -> Outcome {
    const domain::id::ProjectID project = e.Project().ID();
    return answerList<test::Case>(
        w, reader->Read(project), kCasesPerPiece, &WriteCaseJson, e,
        fmt::format("The list of the test cases of {} ends before its end", project.String()));
  };
}

Body SequencesGet(const Stores& stores) {
  return [lister = Require(stores.sequences, "SequencesGet", "sequences")](const Entities& e, http::ResponseWriter& w,
                                                                           http::Request&) -> Outcome {
    ReleaseMemoryAfter release(w);
    const domain::id::ProjectID project = e.Project().ID();
    return answerList<test::Sequence>(
        w, lister->Read(project), kSequencesPerPiece, &WriteSequenceJson, e,
        fmt::format("The list of the test sequences of {} ends before its end", project.String()));
  };
}

Outcome CaseGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  std::string text;
  base::JsonWriter writer(text);
  WriteCaseJson(writer, e.Case(), e.User());
  WriteJsonText(w, std::move(text));
  return Answered();
}

Outcome SequenceGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  test::Sequence shown = e.Sequence();
  HideTesterEmails(shown, e.User());
  WriteJson(w, ToJson(shown));
  return Answered();
}

}  // namespace vnx::web::handler::json
