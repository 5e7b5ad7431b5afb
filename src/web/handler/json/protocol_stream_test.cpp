// The streamed protocol list over a reader of its own making: the next
// batch is read on a thread while the last is written, so what may go wrong
// is a read that fails on the way, two reads at once, and an answer dropped
// while a read is under way.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/handler/json/project_protocols.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::json {
namespace {

namespace base = platform::base;
namespace http = platform::http;
using domain::test::CaseExecutionProtocol;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const domain::id::ProjectID kProject = domain::id::NewProjectID(domain::id::ActorID("ann"), "demo");

// What the test sees of a reader that the answer owns.
struct readerLog {
  std::atomic<int> reads{0};        // reads begun
  std::atomic<bool> inside{false};  // a read under way
  std::atomic<bool> overlapped{false};
  std::atomic<bool> finished{false};  // the last read begun has returned
  std::atomic<bool> hold{false};      // the second read waits while set
};

// Gives `batches` full batches of protocols, then fails or ends.
class scriptedReader final : public CaseProtocolReader {
 public:
  scriptedReader(std::shared_ptr<readerLog> log, int batches, bool fails)
      : log_(std::move(log)), batches_(batches), fails_(fails) {}

  base::Result<std::vector<CaseExecutionProtocol>> Next(std::size_t count) override {
    std::vector<CaseExecutionProtocol> out;
    if (auto r = NextInto(count, out); !r) return std::move(r).Err();
    return out;
  }
  base::Result<void> NextInto(std::size_t count, std::vector<CaseExecutionProtocol>& out) override {
    if (log_->inside.exchange(true)) log_->overlapped = true;
    log_->finished = false;
    const int call = ++log_->reads;
    if (call == 2) {
      while (log_->hold) std::this_thread::yield();
    }
    out.clear();
    base::Result<void> r;
    if (call > batches_ && fails_) {
      r = base::Error("disk I/O error");
    } else if (call <= batches_) {
      for (std::size_t i = 0; i < count; ++i) {
        CaseExecutionProtocol& p = out.emplace_back();
        p.TestVersion = domain::id::NewTestVersionID(domain::id::NewTestID(kProject, "Case", true), 1);
        p.ProtocolNr = static_cast<int32_t>((call - 1) * count + i + 1);
      }
    }
    log_->inside = false;
    log_->finished = true;
    return r;
  }
  bool Done() const override { return log_->reads > batches_; }

 private:
  std::shared_ptr<readerLog> log_;
  int batches_;
  bool fails_;
};

class scriptedStreamer final : public CaseProtocolStreamer {
 public:
  scriptedStreamer(std::shared_ptr<readerLog> log, int batches, bool fails)
      : log_(std::move(log)), batches_(batches), fails_(fails) {}
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::ProjectID&) const override {
    return std::unique_ptr<CaseProtocolReader>(std::make_unique<scriptedReader>(log_, batches_, fails_));
  }
  base::Result<std::unique_ptr<CaseProtocolReader>> ReadCaseProtocols(const domain::id::TestID&) const override {
    return base::Error("not asked for");
  }

 private:
  std::shared_ptr<readerLog> log_;
  int batches_;
  bool fails_;
};

std::unique_ptr<http::testing::RecordingResponse> ListFrom(std::shared_ptr<readerLog> log, int batches, bool fails) {
  Stores stores;
  stores.caseProtocols = std::make_shared<const scriptedStreamer>(log, batches, fails);
  http::Handler h = Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, CasesProtocolsGet(stores));
  auto r = http::testing::MakeRequest("GET", "/ann/demo/protocols/testcases/");
  middleware::AttachUser(r, std::nullopt);
  auto project = std::make_shared<domain::project::Project>(
      domain::project::NewProject("demo", domain::id::ActorID("ann"), "", domain::visibility::Visibility::Public));
  middleware::AddToContext(r, middleware::kProjectKey, project);
  auto w = std::make_unique<http::testing::RecordingResponse>();
  h(*w, r);
  return w;
}

TEST(ProtocolListStream, ReadsOneBatchAtATimeAndEndsOrBreaksOffWhereTheStoreDoes) {
  struct Script {
    int batches;
    bool fails;
  };
  for (const Script& s : std::vector<Script>{{2, false}, {4, false}, {1, true}, {3, true}}) {
    const std::string what = std::to_string(s.batches) + (s.fails ? " batches, then a failure" : " batches");
    base::ScopedLogCapture captured;
    auto log = std::make_shared<readerLog>();
    auto w = ListFrom(log, s.batches, s.fails);
    ASSERT_EQ(w->Status(), 200) << what;
    ASSERT_TRUE(w->Streamed()) << what;
    auto body = http::testing::ReadStream(*w);
    EXPECT_FALSE(log->overlapped) << what;
    EXPECT_EQ(log->reads, s.batches + 1) << what;
    EXPECT_THAT(body.text, HasSubstr("\"ProtocolNr\":" + std::to_string(500 * s.batches) + ",")) << what;
    if (s.fails) {
      EXPECT_FALSE(body.complete) << what;
      EXPECT_FALSE(base::ParseJson(body.text).Ok()) << what;
      ASSERT_FALSE(captured.Lines().empty()) << what;
      EXPECT_THAT(captured.Lines().back(), HasSubstr("The list of protocols ends before its end: "));
      EXPECT_THAT(captured.Lines().back(), EndsWith("disk I/O error"));
    } else {
      EXPECT_TRUE(body.complete) << what;
      auto parsed = base::ParseJson(body.text);
      ASSERT_TRUE(parsed.Ok()) << what;
      ASSERT_EQ(parsed->size(), static_cast<std::size_t>(500 * s.batches)) << what;
      for (std::size_t i = 0; i < parsed->size(); ++i) {
        ASSERT_EQ((*parsed)[i]["ProtocolNr"].get<int64_t>(), static_cast<int64_t>(i + 1)) << what;
      }
    }
  }
}

// An answer given up while the next batch is read (the client went away)
// waits for that read before the reader and the batch go.
TEST(ProtocolListStream, ADroppedAnswerWaitsForTheReadUnderWay) {
  auto log = std::make_shared<readerLog>();
  log->hold = true;
  auto w = ListFrom(log, 3, false);
  ASSERT_TRUE(w->Streamed());
  std::unique_ptr<http::BodyStream> stream = w->TakeStream();
  std::string piece;
  ASSERT_EQ(stream->Next(piece), http::StreamStep::kMore);
  while (log->reads < 2) std::this_thread::yield();
  std::atomic<bool> dropping = false;
  std::thread release([&] {
    while (!dropping) std::this_thread::yield();
    log->hold = false;
  });
  dropping = true;
  stream.reset();
  EXPECT_TRUE(log->finished);
  EXPECT_EQ(log->reads, 2);
  release.join();
}

}  // namespace
}  // namespace vnx::web::handler::json
