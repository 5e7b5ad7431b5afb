// The streamed lists (of cases and of protocols) over readers of the test's
// own making: the batches after the first are read and written ahead on
// the threads that all lists share, so what may go wrong is the order of
// the records, a read that fails on the way, an answer dropped while reads
// are under way, and reads made for nobody (before the answer's turn, or
// after its client has gone).

#include <atomic>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "platform/http/handler_pool.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/json/batch_ahead.h"
#include "web/handler/json/project_protocols.h"
#include "web/handler/json/tests.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::json {
namespace {

namespace base = platform::base;
namespace http = platform::http;
namespace orm = platform::orm;
using domain::test::Case;
using domain::test::CaseExecutionProtocol;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const domain::id::ProjectID kProject = domain::id::NewProjectID(domain::id::ActorID("ann"), "demo");

// What the test sees of a reader that the answer owns.
struct readerLog {
  std::atomic<int> opened{0};     // readers made (each reads the list's keys)
  std::atomic<int> reads{0};      // reads of batches begun
  std::atomic<int> inside{0};     // reads under way
  std::atomic<bool> hold{false};  // the read of the second batch waits while set
  std::atomic<int> gone{0};       // readers ended
};

// A reader of `batches` full batches of records numbered from 1, then, when
// it fails, one batch whose read fails. Record n is made by Make(n).
template <class Base, class Record, Record (*Make)(int)>
class scriptedReader : public Base {
 public:
  scriptedReader(std::shared_ptr<readerLog> log, int batches, bool fails)
      : log_(std::move(log)), batches_(batches), fails_(fails) {
    ++log_->opened;
  }
  ~scriptedReader() override { ++log_->gone; }

  base::Result<std::vector<Record>> Next(std::size_t count) override {
    std::vector<Record> out;
    if (auto r = NextInto(count, out); !r) return std::move(r).Err();
    return out;
  }
  base::Result<void> NextInto(std::size_t count, std::vector<Record>& out) override {
    const orm::TakenKeys batch = Take(count);
    return ReadTaken(batch, out);
  }
  orm::TakenKeys Take(std::size_t count) override {
    const std::size_t all = static_cast<std::size_t>(batches_ + (fails_ ? 1 : 0)) * count;
    const orm::TakenKeys batch{next_, std::min(next_ + count, all)};
    next_ = batch.last;
    return batch;
  }
  base::Result<void> ReadTaken(const orm::TakenKeys& batch, std::vector<Record>& out) override {
    out.clear();
    if (batch.Empty()) return {};
    ++log_->inside;
    ++log_->reads;
    const bool second = batch.first > 0 && batch.first == batch.last - batch.first;
    while (second && log_->hold) std::this_thread::yield();
    base::Result<void> r;
    if (batch.first >= static_cast<std::size_t>(batches_) * (batch.last - batch.first)) {
      r = base::Error("disk I/O error");
    } else {
      for (std::size_t n = batch.first + 1; n <= batch.last; ++n) out.push_back(Make(static_cast<int>(n)));
    }
    --log_->inside;
    return r;
  }

 private:
  std::shared_ptr<readerLog> log_;
  int batches_;
  bool fails_;
  std::size_t next_ = 0;
};

Case makeCase(int n) { return domain::test::NewTestCase("Case " + std::to_string(n), {}, {}, kProject); }
CaseExecutionProtocol makeProtocol(int n) {
  CaseExecutionProtocol p;
  p.TestVersion = domain::id::NewTestVersionID(domain::id::NewTestID(kProject, "Case", domain::id::TestKind::Case), 1);
  p.ProtocolNr = n;
  return p;
}

class caseReader final : public scriptedReader<TestCaseReader, Case, &makeCase> {
  using scriptedReader::scriptedReader;
};
class protocolReader final : public scriptedReader<CaseProtocolReader, CaseExecutionProtocol, &makeProtocol> {
 public:
  protocolReader(std::shared_ptr<readerLog> log, int batches, bool fails)
      : scriptedReader(std::move(log), batches, fails), all_(static_cast<std::size_t>(batches + (fails ? 1 : 0))) {}
  bool Done() const override { return read_ >= all_; }
  base::Result<void> NextInto(std::size_t count, std::vector<CaseExecutionProtocol>& out) override {
    ++read_;
    return scriptedReader::NextInto(count, out);
  }

 private:
  std::size_t all_;
  std::size_t read_ = 0;
};

class caseStreamer final : public TestCaseStreamer {
 public:
  caseStreamer(std::shared_ptr<readerLog> log, int batches, bool fails)
      : log_(std::move(log)), batches_(batches), fails_(fails) {}
  base::Result<std::unique_ptr<TestCaseReader>> Read(const domain::id::ProjectID&) const override {
    return std::unique_ptr<TestCaseReader>(std::make_unique<caseReader>(log_, batches_, fails_));
  }

 private:
  std::shared_ptr<readerLog> log_;
  int batches_;
  bool fails_;
};

class protocolStreamer final : public CaseProtocolStreamer {
 public:
  protocolStreamer(std::shared_ptr<readerLog> log, int batches, bool fails)
      : log_(std::move(log)), batches_(batches), fails_(fails) {}
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::ProjectID&) const override {
    return std::unique_ptr<CaseProtocolReader>(std::make_unique<protocolReader>(log_, batches_, fails_));
  }
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::TestID&) const override {
    return base::Error("not asked for");
  }

 private:
  std::shared_ptr<readerLog> log_;
  int batches_;
  bool fails_;
};

// The two lists: how each is asked for, how big its batches are, how its
// records show and how it logs a list cut short.
struct caseList {
  static constexpr std::size_t kPerBatch = 50;
  static constexpr const char* kEnding = "The list of the test cases of {ann demo} ends before its end: ";
  static Body Handler(std::shared_ptr<readerLog> log, int batches, bool fails) {
    Stores stores;
    stores.caseReader = std::make_shared<const caseStreamer>(std::move(log), batches, fails);
    stores.piecesAhead = NewPiecesReadAhead();
    return CasesGet(stores);
  }
  static std::string Shown(int n) { return "\"Name\":\"Case " + std::to_string(n) + "\""; }
  static int NumberOf(const base::Json& record) { return std::stoi(record["Name"].get<std::string>().substr(5)); }
};
struct protocolList {
  static constexpr std::size_t kPerBatch = 500;
  static constexpr const char* kEnding = "The list of protocols ends before its end: ";
  static Body Handler(std::shared_ptr<readerLog> log, int batches, bool fails) {
    Stores stores;
    stores.caseProtocols = std::make_shared<const protocolStreamer>(std::move(log), batches, fails);
    stores.piecesAhead = NewPiecesReadAhead();
    return CasesProtocolsGet(stores);
  }
  static std::string Shown(int n) { return "\"ProtocolNr\":" + std::to_string(n) + ","; }
  static int NumberOf(const base::Json& record) { return record["ProtocolNr"].get<int>(); }
};

template <class List>
class ListStream : public ::testing::Test {
 protected:
  static std::unique_ptr<http::testing::RecordingResponse> ListFrom(std::shared_ptr<readerLog> log, int batches,
                                                                    bool fails, std::stop_token gone = {}) {
    http::Handler h =
        Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, List::Handler(log, batches, fails));
    auto r = http::testing::MakeRequest("GET", "/ann/demo/list");
    r.SetClientGone(std::move(gone));
    middleware::AttachUser(r, std::nullopt);
    auto project = std::make_shared<domain::project::Project>(
        domain::project::NewProject("demo", domain::id::ActorID("ann"), "", domain::visibility::Visibility::Public));
    middleware::AddToContext(r, middleware::kProjectKey, project);
    auto w = std::make_unique<http::testing::RecordingResponse>();
    h(*w, r);
    return w;
  }
};
using Lists = ::testing::Types<caseList, protocolList>;
TYPED_TEST_SUITE(ListStream, Lists);

TYPED_TEST(ListStream, GivesEveryRecordInOrderAndEndsOrBreaksOffWhereTheStoreDoes) {
  struct Script {
    int batches;
    bool fails;
  };
  for (const Script& s : std::vector<Script>{{2, false}, {7, false}, {1, true}, {2, true}, {6, true}}) {
    const std::string what = std::to_string(s.batches) + (s.fails ? " batches, then a failure" : " batches");
    base::ScopedLogCapture captured;
    auto log = std::make_shared<readerLog>();
    auto w = this->ListFrom(log, s.batches, s.fails);
    ASSERT_EQ(w->Status(), 200) << what;
    ASSERT_TRUE(w->Streamed()) << what;
    auto body = http::testing::ReadStream(*w);
    EXPECT_EQ(log->reads, s.batches + (s.fails ? 1 : 0)) << what;
    EXPECT_EQ(log->inside, 0) << what;
    const int records = static_cast<int>(TypeParam::kPerBatch) * s.batches;
    if (s.fails) {
      EXPECT_FALSE(body.complete) << what;
      EXPECT_FALSE(base::ParseJson(body.text).Ok()) << what;
      // Every batch before the failed one, and nothing of it.
      EXPECT_THAT(body.text, HasSubstr(TypeParam::Shown(records))) << what;
      EXPECT_THAT(body.text, Not(HasSubstr(TypeParam::Shown(records + 1)))) << what;
      ASSERT_FALSE(captured.Lines().empty()) << what;
      EXPECT_THAT(captured.Lines().back(), HasSubstr(TypeParam::kEnding));
      EXPECT_THAT(captured.Lines().back(), EndsWith("disk I/O error"));
    } else {
      EXPECT_TRUE(body.complete) << what;
      auto parsed = base::ParseJson(body.text);
      ASSERT_TRUE(parsed.Ok()) << what;
      ASSERT_EQ(parsed->size(), static_cast<std::size_t>(records)) << what;
      for (std::size_t i = 0; i < parsed->size(); ++i) {
        ASSERT_EQ(TypeParam::NumberOf((*parsed)[i]), static_cast<int>(i + 1)) << what;
      }
    }
  }
}

// An answer given up while batches are read ahead on the heavy threads
// (the client went away) is let go at once, whatever the reads under way:
// no further batch is read, and the reader goes once the reads under way
// are done.
TYPED_TEST(ListStream, ADroppedAnswerLetsGoAtOnceAndItsReaderOnceTheReadsAreDone) {
  http::HandlerPool heavy({.threads = 3, .running = 3});
  auto log = std::make_shared<readerLog>();
  log->hold = true;
  auto w = this->ListFrom(log, 6, false);
  ASSERT_TRUE(w->Streamed());
  std::unique_ptr<http::BodyStream> stream = w->TakeStream();
  std::string piece;
  // Its first piece sent on a heavy thread, as the server does.
  std::promise<http::StreamStep> first;
  heavy.PostAlways([&] { first.set_value(stream->Next(piece)); });
  ASSERT_EQ(first.get_future().get(), http::StreamStep::kMore);
  while (log->reads < 2) std::this_thread::yield();
  stream.reset();  // while the second batch's read waits
  EXPECT_EQ(log->gone, 0);
  log->hold = false;
  while (log->gone == 0) std::this_thread::yield();
  EXPECT_EQ(log->inside, 0);
  // The first batch, and those taken ahead before the drop: never the last.
  EXPECT_LE(log->reads, static_cast<int>(1 + batchesAtOnce()));
  EXPECT_LT(log->reads, 6);
}

// Off the heavy threads (nothing to post the batches to), a list reads
// each batch when it is sent, and is whole all the same.
TYPED_TEST(ListStream, OffTheHeavyThreadsEachBatchIsReadWhenItIsSent) {
  ASSERT_EQ(http::HandlerPool::Current(), nullptr);
  auto log = std::make_shared<readerLog>();
  auto w = this->ListFrom(log, 4, false);
  ASSERT_TRUE(w->Streamed());
  std::unique_ptr<http::BodyStream> stream = w->TakeStream();
  std::string piece;
  ASSERT_EQ(stream->Next(piece), http::StreamStep::kMore);
  EXPECT_EQ(log->reads, 1);  // the first batch, read before the answer began
  http::StreamStep step = http::StreamStep::kMore;
  int pieces = 1;
  while (step == http::StreamStep::kMore) {
    piece.clear();
    step = stream->Next(piece);
    ++pieces;
    EXPECT_LE(log->reads, pieces);
  }
  EXPECT_EQ(step, http::StreamStep::kDone);
  EXPECT_EQ(log->reads, 4);
}

// A list read on the one heavy thread there is, its client's only one:
// the batches it posts ahead can never run before it is done, and it reads
// each of them itself, never waiting for the line.
TYPED_TEST(ListStream, AListOnAFullPoolReadsTheBatchesItPostedItself) {
  http::HandlerPool heavy({.threads = 1, .running = 1, .perClientRunning = 1, .perClientQueued = 8});
  auto log = std::make_shared<readerLog>();
  auto w = this->ListFrom(log, 5, false);
  ASSERT_TRUE(w->Streamed());
  std::promise<http::testing::StreamedBody> read;
  ASSERT_TRUE(heavy.Post([&] { read.set_value(http::testing::ReadStream(*w)); }, {}, "192.0.2.7"));
  const http::testing::StreamedBody body = read.get_future().get();
  EXPECT_TRUE(body.complete);
  EXPECT_EQ(log->reads, 5);
  auto parsed = base::ParseJson(body.text);
  ASSERT_TRUE(parsed.Ok());
  EXPECT_EQ(parsed->size(), 5 * TypeParam::kPerBatch);
}

// A list whose client goes while it is sent ends unfinished at the next
// batch, without a log line: an abandoned download is nobody's fault.
TYPED_TEST(ListStream, AListWhoseClientHasGoneEndsUnfinishedAndQuietly) {
  base::ScopedLogCapture captured;
  auto log = std::make_shared<readerLog>();
  std::stop_source gone;
  auto w = this->ListFrom(log, 6, false, gone.get_token());
  ASSERT_TRUE(w->Streamed());
  std::unique_ptr<http::BodyStream> stream = w->TakeStream();
  std::string piece;
  ASSERT_EQ(stream->Next(piece), http::StreamStep::kMore);
  gone.request_stop();
  piece.clear();
  EXPECT_EQ(stream->Next(piece), http::StreamStep::kFailed);
  stream.reset();
  while (log->gone == 0) std::this_thread::yield();
  EXPECT_TRUE(captured.Lines().empty());
}

}  // namespace
}  // namespace vnx::web::handler::json
