#include "web/handler/json/answer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

// How many protocols one piece of a list holds: a few hundred kilobytes.
constexpr std::size_t kProtocolsPerPiece = 500;

template <class P>
platform::base::Result<void> writeProtocols(http::ResponseWriter& w, const http::Request& r,
                                            const std::shared_ptr<platform::base::Turns>& held,
                                            const ProtocolsOpen<P>& open) {
  auto reader = open();
  if (!reader.Ok()) return std::move(reader).Err();
  auto first = (*reader)->Next(kProtocolsPerPiece);
  if (!first.Ok()) return std::move(first).Err();
  if ((*reader)->Done()) {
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
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(http::kStatusOK);
  // Neither the list nor the document's tree nor its whole text is ever
  // held: the text is what ToJsonText of the list's tree gives, written
  // protocol by protocol without the tree.
  w.Stream(std::make_unique<batchedList<store::ProtocolReader<P>, P>>(
      std::move(*reader), std::move(*first), kProtocolsPerPiece, held,
      [](platform::base::JsonWriter& json, const P& p) { WriteProtocolJson(json, p); },
      "The list of protocols ends before its end", r.ClientGone()));
  return platform::base::Success();
}

}  // namespace

platform::base::Result<void> WriteProtocols(http::ResponseWriter& w, const http::Request& r,
                                            const std::shared_ptr<platform::base::Turns>& held,
                                            const ProtocolsOpen<domain::test::CaseExecutionProtocol>& open) {
  return writeProtocols(w, r, held, open);
}

platform::base::Result<void> WriteProtocols(http::ResponseWriter& w, const http::Request& r,
                                            const std::shared_ptr<platform::base::Turns>& held,
                                            const ProtocolsOpen<domain::test::SequenceExecutionProtocol>& open) {
  return writeProtocols(w, r, held, open);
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

}  // namespace vnx::web::handler::json
