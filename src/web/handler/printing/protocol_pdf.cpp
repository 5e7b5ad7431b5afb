#include "web/handler/printing/protocol_pdf.h"

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/http/response.h"
#include "platform/pdf/fonts.h"
#include "web/errors/errors.h"
#include "web/handler/printing/documents.h"
#include "web/handler/ready_errors.h"
#include "web/httputil/httputil.h"

namespace vnx::web::handler::printing {

namespace base = platform::base;
namespace http = platform::http;
namespace id = domain::id;
namespace test = domain::test;

namespace {

constexpr std::string_view kProtocolNrValue = "protocolNr";
constexpr std::string_view kTestVersionValue = "testVersion";

constexpr std::string_view kNotFoundTitle = "Protocol not found";
constexpr std::string_view kNotFoundMessage = "We couldn't find the requested protocol";
constexpr std::string_view kNotFoundLog = "Invalid parameters sent by client.";

constexpr std::string_view kNoFontsTitle = "PDF documents unavailable";
constexpr std::string_view kNoFontsMessage =
    "The fonts that PDF documents are printed in are missing on this server. Please tell its administrator.";

// The protocol the form names.
struct selection {
  int32_t protocolNr = 0;
  int32_t testVersion = 0;
};

// What a number of the form is, for its refusal.
struct numberKind {
  std::string_view key;
  std::string_view title;
  std::string_view what;  // in the message: the protocol number "…"
  std::string_view of;    // … is no whole number that … can have
};
constexpr numberKind kProtocolNr{kProtocolNrValue, "Invalid protocol number", "protocol number", "a protocol"};
constexpr numberKind kTestVersion{kTestVersionValue, "Invalid test version", "test version", "a version"};

// A form value as a number of 32 bits: 0 when empty or absent. Any other
// text is the client's mistake: 400, saying which value it is.
base::Result<int32_t> formNumber(const http::Request& r, const numberKind& kind,
                                 std::source_location where = std::source_location::current()) {
  const std::string& text = r.FormValue(kind.key);
  if (text.empty()) return 0;
  auto n = base::ParseInt(text, 10, 32);
  if (!n) {
    return errors::ConstructStd(http::kStatusBadRequest, kind.title,
                                fmt::format("The {} \"{}\" is no whole number that {} can have.", kind.what,
                                            http::HTMLEscape(text), kind.of),
                                &r)
        .WithLogf("The client asked for the PDF document of the {} {}, which is no number.", kind.what,
                  base::Quote(text))
        .WithCause(n.Err())
        .WithStackTrace(2, where)
        .Finish();
  }
  return static_cast<int32_t>(*n);
}

base::Result<selection> readSelection(const http::Request& r) {
  auto protocolNr = formNumber(r, kProtocolNr);
  if (!protocolNr) return std::move(protocolNr).Err();
  auto testVersion = formNumber(r, kTestVersion);
  if (!testVersion) return std::move(testVersion).Err();
  return selection{*protocolNr, *testVersion};
}

// The first protocol, in the store's order, of that number and version.
// Numbers are counted per test, so that is the first of its number, read
// alone whatever the test's history; only when that one is of another
// version (numbers a store holds twice) is the whole list walked.
template <class Protocol, class Find, class List>
base::Result<std::optional<Protocol>> find(const selection& s, const Find& firstOfNumber, const List& all) {
  base::Result<std::optional<Protocol>> first = firstOfNumber();
  if (!first || !first->has_value() || (**first).TestVersion.TestVersion() == s.testVersion) return first;
  base::Result<std::vector<Protocol>> list = all();
  if (!list) return std::move(list).Err();
  for (Protocol& p : *list) {
    if (p.ProtocolNr == s.protocolNr && p.TestVersion.TestVersion() == s.testVersion) {
      return std::optional<Protocol>(std::move(p));
    }
  }
  return std::optional<Protocol>();
}

errors::HandlerError protocolNotFound(const http::Request& r,
                                      std::source_location where = std::source_location::current()) {
  return errors::ConstructStd(http::kStatusBadRequest, kNotFoundTitle, kNotFoundMessage, &r)
      .WithLog(kNotFoundLog)
      .WithStackTrace(2, where)
      .Finish();
}

// A document that cannot be built. Missing fonts are the operator's to
// mend and get an answer that says so; the rest is answered as any failure.
Outcome buildFailed(const base::Error& err, const http::Request& r,
                    std::source_location where = std::source_location::current()) {
  if (err.As<platform::pdf::FontUnavailable>() != nullptr) {
    return Outcome(errors::ConstructStd(http::kStatusInternalServerError, kNoFontsTitle, kNoFontsMessage, &r)
                       .WithLog("Cannot build a PDF document without its fonts.")
                       .WithCause(err)
                       .WithStackTrace(2, where)
                       .Finish(),
                   where);
  }
  return Outcome(err, where);
}

void sendPdf(http::ResponseWriter& w, const std::string& project, const std::string& test, const selection& s,
             std::string document) {
  const std::string fileName = removeCommas(fmt::format("{}-{}-{}-{}.pdf", project, test, s.testVersion, s.protocolNr));
  w.Header().Set("Content-Disposition", httputil::AttachmentDisposition(fileName));
  w.Header().Set("Content-Type", "application/pdf");
  w.WriteHeader(http::kStatusOK);
  w.MutableBody() = std::move(document);
}

}  // namespace

Body ProtocolCasePdf(const Stores& stores, platform::pdf::FontFiles fonts) {
  return [protocols = Require(stores.caseProtocolFinder, "ProtocolCasePdf", "caseProtocolFinder"),
          fonts = std::move(fonts)](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const test::Case& testcase = e.Case();
    // A document of a long run holds its pages in memory until it is sent.
    auto chosen = readSelection(r);
    if (!chosen) return chosen.Err();
    const id::TestID test = id::NewTestID(testcase.Project, testcase.Name, id::TestKind::Case);
    auto protocol = find<test::CaseExecutionProtocol>(
        *chosen, [&] { return protocols->FindCaseExecutionProtocol(test, chosen->protocolNr); },
        [&] { return protocols->GetCaseExecutionProtocols(test); });
    if (!protocol) return protocol.Err();
    if (!protocol->has_value()) return protocolNotFound(r);

    auto document = buildPdfForCaseProtocol(**protocol, testcase, fonts);
    if (!document) return buildFailed(document.Err(), r);
    sendPdf(w, testcase.Project.Project(), testcase.Name, *chosen, std::move(*document));
    return Answered();
  };
}

Body ProtocolSequencePdf(const Stores& stores, platform::pdf::FontFiles fonts) {
  return [protocols = Require(stores.sequenceProtocolFinder, "ProtocolSequencePdf", "sequenceProtocolFinder"),
          caseProtocols = Require(stores.caseProtocols, "ProtocolSequencePdf", "caseProtocols"),
          cases = Require(stores.cases, "ProtocolSequencePdf", "cases"),
          fonts = std::move(fonts)](const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const test::Sequence& sequence = e.Sequence();
    // A document of a long run holds its pages in memory until it is sent.
    auto chosen = readSelection(r);
    if (!chosen) return chosen.Err();
    const id::TestID test = id::NewTestID(sequence.Project, sequence.Name, id::TestKind::Sequence);
    auto protocol = find<test::SequenceExecutionProtocol>(
        *chosen, [&] { return protocols->FindSequenceExecutionProtocol(test, chosen->protocolNr); },
        [&] { return protocols->GetSequenceExecutionProtocols(test); });
    if (!protocol) return protocol.Err();
    if (!protocol->has_value()) return protocolNotFound(r);

    auto document = buildPdfForSequenceProtocol(**protocol, sequence, *caseProtocols, *cases, fonts);
    if (!document) return buildFailed(document.Err(), r);
    sendPdf(w, sequence.Project.Project(), sequence.Name, *chosen, std::move(*document));
    return Answered();
  };
}

}  // namespace vnx::web::handler::printing
