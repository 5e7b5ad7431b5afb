#include "web/handler/json/answer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/memory.h"
#include <fmt/format.h>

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
// it is sent: neither the document's tree nor its whole text is ever held,
// only the protocols and one piece. The text is what ToJsonText of the
// list's tree gives.
template <class P>
class protocolsStream final : public http::BodyStream {
 public:
  explicit protocolsStream(std::vector<P> protocols) : protocols_(std::move(protocols)) {}
  ~protocolsStream() override {
    protocols_.clear();
    protocols_.shrink_to_fit();
    platform::base::ReleaseFreeMemory(written_);
  }

  http::StreamStep Next(std::string& out) override {
    const std::size_t end = std::min(protocols_.size(), next_ + kProtocolsPerPiece);
    for (; next_ < end; ++next_) {
      out += next_ == 0 ? '[' : ',';
      out += platform::base::ToJsonText(ProtocolJson(protocols_[next_]));
    }
    written_ += out.size();
    if (next_ < protocols_.size()) return http::StreamStep::kMore;
    out += ']';
    return http::StreamStep::kDone;
  }

 private:
  std::vector<P> protocols_;  // newest first
  std::size_t next_ = 0;      // the first not written yet
  std::size_t written_ = 0;
};

template <class P>
void writeProtocols(http::ResponseWriter& w, std::vector<P> protocols) {
  std::stable_sort(protocols.begin(), protocols.end(), [](const P& a, const P& b) {
    return a.ExecutionDate.UnixNano() > b.ExecutionDate.UnixNano();
  });
  if (protocols.size() <= kProtocolsPerPiece) {
    platform::base::Json list = platform::base::Json::array();
    for (const P& p : protocols) list.push_back(ProtocolJson(p));
    return WriteJson(w, list);
  }
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(http::kStatusOK);
  w.Stream(std::make_unique<protocolsStream<P>>(std::move(protocols)));
}

}  // namespace

void WriteProtocols(http::ResponseWriter& w, std::vector<test::CaseExecutionProtocol> protocols) {
  writeProtocols(w, std::move(protocols));
}

void WriteProtocols(http::ResponseWriter& w, std::vector<test::SequenceExecutionProtocol> protocols) {
  writeProtocols(w, std::move(protocols));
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
