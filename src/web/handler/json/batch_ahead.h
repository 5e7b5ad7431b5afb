#pragma once

// The next batch of a streamed list, read on a thread of its own while the
// batch before is written and sent: for a long list, reading takes about as
// long as writing and sending together, and each would otherwise wait for
// the other. Each read takes a turn of the heavy answers (heavy_answers.h).
// The thread is made once per list; where none can be made, each batch is
// read when it is waited for.
//
//   batchAhead<Protocol> ahead([&](std::vector<Protocol>& into) { return reader.NextInto(500, into); });
//   ahead.Start(next);   // next is the reader's until Wait returns
//   write(current);
//   auto r = ahead.Wait();

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/base/memory.h"
#include "platform/base/result.h"
#include "platform/base/turns.h"
#include "platform/http/response.h"
#include "web/handler/heavy_answers.h"

namespace vnx::web::handler::json {

template <class Record>
class batchAhead {
 public:
  // Reads the next batch into its argument, which it may find holding the
  // batch before last.
  using Read = std::function<platform::base::Result<void>(std::vector<Record>&)>;

  explicit batchAhead(Read read) : read_(std::move(read)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Read in Wait instead.
    }
  }
  ~batchAhead() { Stop(); }
  batchAhead(const batchAhead&) = delete;
  batchAhead& operator=(const batchAhead&) = delete;

  // Ends the thread once the read under way, which uses the reader and the
  // batch, is done (one still waiting for its turn reads nothing once it has
  // it). An answer given up on the way, whose client went away, can be
  // dropped on a network thread: this is the one wait it makes there.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Begins reading the next batch into `into`, which stays untouched by
  // anyone else until Wait returns.
  void Start(std::vector<Record>& into) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      into_ = &into;
      done_ = false;
    }
    changed_.notify_all();
  }
  // The outcome of the read begun last, once it is done.
  platform::base::Result<void> Wait() {
    if (!thread_.joinable()) return read(*std::exchange(into_, nullptr));
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [this] { return done_; });
    return std::move(result_);
  }

 private:
  platform::base::Result<void> read(std::vector<Record>& into) {
    platform::base::Turns::Turn turn = HeavyAnswers().Take();
    if (stop_) return {};
    return read_(into);
  }

  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || into_ != nullptr; });
      if (stop_) return;
      std::vector<Record>& into = *std::exchange(into_, nullptr);
      lock.unlock();
      platform::base::Result<void> r = read(into);
      lock.lock();
      result_ = std::move(r);
      done_ = true;
      changed_.notify_all();
    }
  }

  Read read_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Record>* into_ = nullptr;  // the batch to read, until the read begins
  bool done_ = false;                    // the read begun last is done
  std::atomic<bool> stop_ = false;
  platform::base::Result<void> result_;
  std::thread thread_;  // last: it starts when everything else is there
};

// A list as the answer's body, written while it is sent: one batch read
// from the store, then written, then the next, so that the answer holds at
// most two batches whatever the list's length (the next is read while the
// last is written and sent). Each batch is written in a turn of the heavy
// answers. A read that fails on the way ends the list unfinished, logged
// as "<ending>: <the error>".
template <class Reader, class Record>
class batchedList final : public platform::http::BodyStream {
 public:
  using Write = std::function<void(platform::base::JsonWriter&, const Record&)>;

  batchedList(std::unique_ptr<Reader> reader, std::vector<Record> first, std::size_t perPiece, Write write,
              std::string ending)
      : reader_(std::move(reader)),
        records_(std::move(first)),
        write_(std::move(write)),
        ending_(std::move(ending)),
        ahead_([reader = reader_.get(), perPiece](std::vector<Record>& into) {
          return reader->NextInto(perPiece, into);
        }) {}
  ~batchedList() override {
    ahead_.Stop();
    records_ = std::vector<Record>();
    next_ = std::vector<Record>();
    platform::base::ReleaseFreeMemory(written_);
  }

  platform::http::StreamStep Next(std::string& out) override {
    if (begun_) {
      if (auto read = ahead_.Wait(); !read.Ok()) {
        platform::base::LogPrint(fmt::format("{}: {}", ending_, read.Err().Message()));
        return platform::http::StreamStep::kFailed;
      }
      // The records written last lend their memory to the batch after next.
      std::swap(records_, next_);
    } else {
      out += '[';
      begun_ = true;
    }
    if (records_.empty()) {
      out += ']';
      return platform::http::StreamStep::kDone;
    }
    ahead_.Start(next_);
    platform::base::Turns::Turn turn = HeavyAnswers().Take();
    platform::base::JsonWriter json(out);
    for (const Record& record : records_) {
      if (any_) out += ',';
      any_ = true;
      write_(json, record);
    }
    written_ += out.size();
    return platform::http::StreamStep::kMore;
  }

 private:
  std::unique_ptr<Reader> reader_;
  std::vector<Record> records_;  // the batch being written
  std::vector<Record> next_;     // the batch being read
  Write write_;
  std::string ending_;  // the log line of a list cut short
  std::size_t written_ = 0;
  bool begun_ = false;
  bool any_ = false;          // whether a record is written yet
  batchAhead<Record> ahead_;  // last: its thread uses the reader and next_
};

}  // namespace vnx::web::handler::json
