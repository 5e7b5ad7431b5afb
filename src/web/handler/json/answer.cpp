#include "web/handler/json/answer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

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

template <class P>
void writeProtocols(http::ResponseWriter& w, std::vector<P> protocols) {
  std::stable_sort(protocols.begin(), protocols.end(), [](const P& a, const P& b) {
    return a.ExecutionDate.UnixNano() > b.ExecutionDate.UnixNano();
  });
  platform::base::Json list = platform::base::Json::array();
  for (const P& p : protocols) list.push_back(ProtocolJson(p));
  WriteJson(w, list);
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
