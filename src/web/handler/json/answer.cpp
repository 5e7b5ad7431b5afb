#include "web/handler/json/answer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/log.h"
#include "platform/base/memory.h"
#include "platform/base/turns.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/json/batch_ahead.h"
#include "web/handler/protocol_json.h"

namespace vnx::web::handler::json {

namespace http = platform::http;
namespace test = domain::test;

std::string DocumentTag(const platform::base::Json& document) {
  // FNV-1a: the same text gives the same tag in every run of the server.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : document.dump()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("\"{:016x}\"", hash);
}

namespace {

void hideEmails(std::map<std::string, domain::user::User>& testers, const domain::user::User* reader) {
  if (reader != nullptr && reader->IsAdmin) return;
  for (auto& [name, tester] : testers) {
    if (reader == nullptr || reader->Name != tester.Name) tester.Email.clear();
  }
}

// How many protocols one piece of a list holds: a few hundred kilobytes.
constexpr std::size_t kProtocolsPerPiece = 500;

// A list of protocols as the answer's body, written a piece at a time while
// it is sent, each piece a batch read from the store: neither the list nor
// the document's tree nor its whole text is ever held, only two batches
// (the next is read while the last is written, batch_ahead.h) and one
// piece. The text is what ToJsonText of the list's tree gives, written
// protocol by protocol without the tree.
template <class P>
class protocolsStream final : public http::BodyStream {
 public:
  protocolsStream(std::unique_ptr<store::ProtocolReader<P>> reader, std::vector<P> first)
      : reader_(std::move(reader)),
        protocols_(std::move(first)),
        ahead_([reader = reader_.get()](std::vector<P>& into) { return reader->NextInto(kProtocolsPerPiece, into); }) {}
  ~protocolsStream() override {
    ahead_.Stop();
    protocols_ = std::vector<P>();
    next_ = std::vector<P>();
    platform::base::ReleaseFreeMemory(written_);
  }

  http::StreamStep Next(std::string& out) override {
    if (begun_) {
      if (auto next = ahead_.Wait(); !next.Ok()) {
        platform::base::LogPrint(fmt::format("The list of protocols ends before its end: {}", next.Err().Message()));
        return http::StreamStep::kFailed;
      }
      // The protocols written last lend their memory to the batch after next.
      std::swap(protocols_, next_);
    } else {
      out += '[';
      begun_ = true;
    }
    if (!protocols_.empty()) ahead_.Start(next_);
    platform::base::Turns::Turn turn = HeavyAnswers().Take();
    platform::base::JsonWriter json(out);
    for (const P& p : protocols_) {
      if (any_) out += ',';
      any_ = true;
      WriteProtocolJson(json, p);
    }
    written_ += out.size();
    if (!protocols_.empty()) return http::StreamStep::kMore;
    out += ']';
    return http::StreamStep::kDone;
  }

 private:
  std::unique_ptr<store::ProtocolReader<P>> reader_;
  std::vector<P> protocols_;  // the batch being written
  std::vector<P> next_;       // the batch being read
  std::size_t written_ = 0;
  bool begun_ = false;
  bool any_ = false;     // whether a protocol is written yet
  batchAhead<P> ahead_;  // last: its thread uses the reader and next_
};

template <class P>
platform::base::Result<void> writeProtocols(http::ResponseWriter& w, std::unique_ptr<store::ProtocolReader<P>> reader) {
  platform::base::Turns::Turn turn = HeavyAnswers().Take();
  auto first = reader->Next(kProtocolsPerPiece);
  if (!first.Ok()) return std::move(first).Err();
  if (reader->Done()) {
    std::string text = "[";
    platform::base::JsonWriter json(text);
    for (std::size_t i = 0; i < first->size(); ++i) {
      if (i > 0) text += ',';
      WriteProtocolJson(json, (*first)[i]);
    }
    text += ']';
    WriteJsonText(w, std::move(text));
    return platform::base::Success();
  }
  turn.End();
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(http::kStatusOK);
  w.Stream(std::make_unique<protocolsStream<P>>(std::move(reader), std::move(*first)));
  return platform::base::Success();
}

}  // namespace

platform::base::Result<void> WriteProtocols(http::ResponseWriter& w, std::unique_ptr<CaseProtocolReader> protocols) {
  return writeProtocols(w, std::move(protocols));
}

platform::base::Result<void> WriteProtocols(http::ResponseWriter& w,
                                            std::unique_ptr<SequenceProtocolReader> protocols) {
  return writeProtocols(w, std::move(protocols));
}

void WriteJson(http::ResponseWriter& w, const platform::base::Json& document) {
  WriteJsonText(w, platform::base::ToJsonText(document));
}

void WriteJsonText(http::ResponseWriter& w, std::string text) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(http::kStatusOK);
  if (w.Body().empty()) {
    w.MutableBody() = std::move(text);
  } else {
    w.Write(text);
  }
}

void HideTesterEmails(test::Case& c, const domain::user::User* reader) {
  for (test::CaseVersion& v : c.TestCaseVersions) hideEmails(v.Tester, reader);
}

void HideTesterEmails(test::Sequence& s, const domain::user::User* reader) {
  for (test::SequenceVersion& v : s.SequenceVersions) {
    hideEmails(v.Tester, reader);
    for (test::Case& c : v.Cases) HideTesterEmails(c, reader);
  }
}

}  // namespace vnx::web::handler::json
