#pragma once

// A list as the answer's body, written while it is sent: the first batch
// (read before the answer began) is written at once; the batches after it
// are read from the store and written ahead as tasks of the heavy threads
// that every heavy answer shares (heavy_answers.h), within the places
// `held` that all lists of the route table share, each batch in a read
// transaction of its own, while the batches before are sent
// (platform/base/pieces_ahead.h). So the answer holds at most a few batches
// whatever the list's length, and all lists together what the pieces held
// ahead allow. A read that fails on the way ends the list unfinished,
// logged as "<ending>: <the error>"; a list whose client has gone ends
// unfinished without a word, at the next batch.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/base/memory.h"
#include "platform/base/pieces_ahead.h"
#include "platform/base/result.h"
#include "platform/http/response.h"
#include "platform/orm/batches.h"
#include "web/handler/heavy_answers.h"

namespace vnx::web::handler::json {

// How many batches of one list are read and written at once: as many as
// there are heavy threads, so that one list alone may use them all, and no
// more than four: each holds a batch of records and its text, a few
// hundred kilobytes.
inline std::size_t batchesAtOnce() { return std::min<std::size_t>(HeavyThreads(), 4); }

template <class Reader, class Record>
class batchedList final : public platform::http::BodyStream {
 public:
  using Write = std::function<void(platform::base::JsonWriter&, const Record&)>;

  batchedList(std::unique_ptr<Reader> reader, std::vector<Record> first, std::size_t perPiece,
              std::shared_ptr<platform::base::Turns> held, Write write, std::string ending, std::stop_token gone)
      : source_(std::make_shared<source>(std::move(reader), std::move(write))),
        first_(std::move(first)),
        ending_(std::move(ending)),
        gone_(gone),
        ahead_(
            // The places outlive the batches that hold them: the reads
            // under way hold this work, and give their places back first.
            ReadAhead, *held, batchesAtOnce(),
            [source = source_, perPiece, held]() -> std::optional<platform::orm::TakenKeys> {
              platform::orm::TakenKeys keys = source->reader->Take(perPiece);
              if (keys.Empty()) return std::nullopt;
              return keys;
            },
            [source = source_](const platform::orm::TakenKeys& keys, std::vector<Record>& records,
                               std::string& text) -> platform::base::Result<void> {
              if (auto read = source->reader->ReadTaken(keys, records); !read.Ok()) return read;
              platform::base::JsonWriter json(text);
              for (const Record& record : records) {
                text += ',';
                source->write(json, record);
              }
              return {};
            },
            gone) {}
  // The list's keys; the batches read ahead count among the pieces held
  // ahead instead (heavy_answers.h).
  std::size_t HeldBytes() const override { return source_->reader->HeldBytes(); }

  ~batchedList() override {
    ahead_.Stop();
    first_ = std::vector<Record>();
    platform::base::ReleaseFreeMemory(written_);
  }

  platform::http::StreamStep Next(std::string& out) override {
    if (!begun_) {
      begun_ = true;
      ahead_.Begin();
      if (gone_.stop_requested()) return platform::http::StreamStep::kFailed;
      out += '[';
      platform::base::JsonWriter json(out);
      for (const Record& record : first_) {
        if (any_) out += ',';
        any_ = true;
        source_->write(json, record);
      }
      first_ = std::vector<Record>();
      written_ += out.size();
      return platform::http::StreamStep::kMore;
    }
    auto more = ahead_.Next(out);
    // Nobody reads the rest: the list ends unfinished, and nobody need hear.
    if (gone_.stop_requested()) return platform::http::StreamStep::kFailed;
    if (!more.Ok()) {
      platform::base::LogPrint(fmt::format("{}: {}", ending_, more.Err().Message()));
      return platform::http::StreamStep::kFailed;
    }
    if (!*more) {
      out += ']';
      return platform::http::StreamStep::kDone;
    }
    // Each record of a batch written ahead follows a comma.
    if (!any_) out.erase(0, 1);
    any_ = true;
    written_ += out.size();
    return platform::http::StreamStep::kMore;
  }

 private:
  // What the batches read ahead use, held by them too: a batch still read
  // when the answer is dropped keeps its reader until it is done.
  struct source {
    source(std::unique_ptr<Reader> r, Write w) : reader(std::move(r)), write(std::move(w)) {}
    const std::unique_ptr<Reader> reader;
    const Write write;
  };

  std::shared_ptr<source> source_;
  std::vector<Record> first_;  // the batch read before the answer began
  std::string ending_;         // the log line of a list cut short
  std::stop_token gone_;       // asked to stop once the client has gone
  std::size_t written_ = 0;
  bool begun_ = false;
  bool any_ = false;  // whether a record is written yet
  platform::base::PiecesAhead<platform::orm::TakenKeys, std::vector<Record>> ahead_;
};

}  // namespace vnx::web::handler::json
