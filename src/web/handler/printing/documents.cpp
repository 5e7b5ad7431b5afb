/*
 * Builds the PDF of one case or sequence protocol and returns its bytes. Each builder first looks
 * up the version that the protocol ran, then sets up a document, writes the parts from top to
 * bottom and finishes it. The document keeps its position and font between calls, so the order of
 * the helpers decides where text lands and how it looks. Errors are passed up as results, and the
 * document is dropped with them, so a caller never gets half a PDF.
 */
#include "web/handler/printing/documents.h"

#include <cassert>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "config/config.h"
#include "domain/test/result.h"
#include "platform/pdf/document.h"
#include "web/handler/printing/plain_text.h"

namespace vnx::web::handler::printing {

namespace base = platform::base;
namespace pdf = platform::pdf;
namespace test = domain::test;

namespace {

using pdf::Style;

// The page set-up, in millimetres.
constexpr double kSideMargin = 25.003125;
constexpr double kTopMargin = 10.00125;
// Body text breaks 20.0025 mm above the bottom edge, which has to stay more than
// kFooterAboveBottom or text would run into the footer.
constexpr double kPageBreakMargin = 2 * kTopMargin;
constexpr double kCellMargin = kTopMargin / 10;
// The footer starts 15 mm above the bottom edge and is 10 mm high, which leaves 5 mm below it.
constexpr double kFooterAboveBottom = 15;
constexpr double kFooterHeight = 10;

constexpr std::string_view kDateLayout = "2006-01-02 15:04:05.999999999 -0700 MST";
constexpr std::string_view kAnonymousTester = "Anonymous";
constexpr std::string_view kCaseNotFound = "Test Case not found";

// Every page ends with the system's public address, as a link, and the
// page number; the address only where one is configured (-public-url).
void footer(pdf::Document& doc, int page, const std::string& address) {
  // An absolute position, because the body may have ended anywhere on the page.
  doc.SetXY(doc.LeftMargin(), doc.PageHeight() - kFooterAboveBottom);
  doc.SetFont(Style::kItalic, 8);
  // The address is passed twice, once as the text and once as the target of the link.
  doc.Cell(0, kFooterHeight, address, pdf::Align::kLeft, address);
  // The cell before ends at the right margin, so this one has no width and
  // the number is centred on the margin's line.
  doc.Cell(0, kFooterHeight, fmt::format("Page {}", page), pdf::Align::kCenter);
}

void setUpDocument(pdf::Document& doc) {
  doc.SetMargins(kSideMargin, kTopMargin, kSideMargin);
  doc.SetAutoPageBreak(true, kPageBreakMargin);
  doc.SetCellMargin(kCellMargin);
  // The lambda holds its own copy of the address, so the footer of a later page does not depend on
  // the configuration staying as it is.
  doc.SetFooter(
      [address = config::GetConfiguration().PublicURL](pdf::Document& d, int page) { footer(d, page, address); });
  // Comes last, so that the first page already has the margins, the page break and the footer set
  // above.
  doc.AddPage();
}

// The user name is dropped here when the run was anonymous, so it does not reach the line for the
// tester.
std::string tester(const std::string& userName, bool anonymous) {
  return anonymous ? std::string(kAnonymousTester) : userName;
}

// Adds no line break of its own: text moves on only at a "\n" it contains, which lets two calls in
// different styles share a line. The font set here stays in force afterwards.
void writeLine(pdf::Document& doc, Style style, double size, double h, std::string_view text) {
  doc.SetFont(style, size);
  doc.Write(h, text);
}

// A template because case and sequence protocols are separate types that share the names of these
// fields. The last line ends in two breaks, which leaves a blank line below the block.
template <class Protocol>
void addRunInfo(pdf::Document& doc, const Protocol& p) {
  writeLine(doc, Style::kRegular, 12, 6, fmt::format("ProtocolNr: {}\n", p.ProtocolNr));
  writeLine(doc, Style::kRegular, 12, 6, fmt::format("Executed on: {}\n", p.ExecutionDate.Format(kDateLayout)));
  writeLine(doc, Style::kRegular, 12, 6, fmt::format("Tester: {}\n", tester(p.UserName, p.IsAnonymous)));
  writeLine(doc, Style::kRegular, 12, 6, fmt::format("SUTVersion: {}\n", p.SUTVersion));
  writeLine(doc, Style::kRegular, 12, 6, fmt::format("SUTVariant: {}\n\n", p.SUTVariant));
}

void addPreconditionResults(pdf::Document& doc, const std::vector<test::PreconditionResult>& results) {
  for (const test::PreconditionResult& result : results) {
    // No line break here, so the result in italics follows on the same line and ends it.
    writeLine(doc, Style::kRegular, 10, 6, "- " + result.Precondition.Content);
    writeLine(doc, Style::kItalic, 10, 6, " (" + result.Result + ")\n");
  }
  // Set for the text that comes next, and after the loop, so that it also holds when there are no
  // preconditions. The heading of the step results relies on it.
  doc.SetFont(Style::kBold, 14);
}

void addProtocolInfoCase(pdf::Document& doc, const test::CaseExecutionProtocol& p) {
  writeLine(doc, Style::kBold, 20, 10,
            fmt::format("{}, Version: {}\n", p.TestVersion.Test(), p.TestVersion.TestVersion()));
  writeLine(doc, Style::kBold, 14, 8, fmt::format("Project: {}\n", p.TestVersion.Project()));
  writeLine(doc, Style::kBold, 14, 8, fmt::format("Result: {}\n", test::String(p.Result)));
  writeLine(doc, Style::kBold, 14, 8, fmt::format("Comment: {}\n", plainText(p.Comment)));
  addRunInfo(doc, p);
}

// The description comes from the version and the precondition results from the protocol, so the
// text as it was tested stands beside what the run found.
void addCaseInfo(pdf::Document& doc, const test::CaseExecutionProtocol& p, const test::CaseVersion& version) {
  writeLine(doc, Style::kBold, 14, 8, "Test Case Description:\n");
  writeLine(doc, Style::kRegular, 10, 6, version.Description + "\n");
  writeLine(doc, Style::kBold, 14, 8, "Test Case Preconditions:\n");
  addPreconditionResults(doc, p.PreconditionResults);
}

// The font is the bold 14 that addCaseInfo left.
void addCaseProtocolResults(pdf::Document& doc, const test::CaseExecutionProtocol& p,
                            const test::CaseVersion& version) {
  doc.Write(8, "Test Step Results:\n");
  // executedVersion refused a protocol with more results than steps; past
  // that check the loop below would read beyond the version's steps.
  assert(p.StepProtocols.size() <= version.Steps.size() && "step results beyond the version's steps");
  // Results and steps are paired by index. Three results for five steps print the steps 1 to 3;
  // the steps without a result are left out.
  for (std::size_t i = 0; i < p.StepProtocols.size(); ++i) {
    const test::Step& step = version.Steps[i];
    const test::StepExecutionProtocol& result = p.StepProtocols[i];
    writeLine(doc, Style::kBold, 12, 6, fmt::format("{}. ", i + 1));
    writeLine(doc, Style::kBold, 12, 6, step.Action + "\n");
    writeLine(doc, Style::kRegular, 10, 6, fmt::format("Result: {}\n", test::String(result.Result)));
    writeLine(doc, Style::kRegular, 10, 6, fmt::format("Expected: {}\n", plainText(step.ExpectedResult)));
    writeLine(doc, Style::kRegular, 10, 6, fmt::format("Actual: {}\n", plainText(result.ObservedBehavior)));
  }
}

// The version of the case that the protocol ran, when the protocol can be
// printed beside it: the case has that version, and the version has a step
// for every step result.
base::Result<const test::CaseVersion*> executedVersion(const test::CaseExecutionProtocol& p,
                                                       const test::Case& testcase) {
  auto version = testcase.VersionByNr(p.TestVersion.TestVersion());
  if (!version) {
    return base::Errorf("the protocol {} of the case {} names its version {}, which the case does not have",
                        p.ProtocolNr, testcase.Name, p.TestVersion.TestVersion());
  }
  // Fewer results than steps are accepted, more are not: with five steps, five results pass and
  // six are an error.
  if (p.StepProtocols.size() > (*version)->Steps.size()) {
    return base::Errorf("the protocol {} of the case {} holds {} step results for the {} steps of version {}",
                        p.ProtocolNr, testcase.Name, p.StepProtocols.size(), (*version)->Steps.size(),
                        p.TestVersion.TestVersion());
  }
  // The caller does not own this pointer, so testcase has to stay alive while it is used.
  return *version;
}

// Makes the check itself, before writing anything, because the protocols of a sequence arrive here
// without one.
base::Result<void> addCaseProtocol(pdf::Document& doc, const test::CaseExecutionProtocol& p,
                                   const test::Case& testcase) {
  auto version = executedVersion(p, testcase);
  if (!version) return std::move(version).Err();
  addProtocolInfoCase(doc, p);
  addCaseInfo(doc, p, **version);
  addCaseProtocolResults(doc, p, **version);
  return base::Success();
}

// Like the head of a case, but without a line for a comment.
void addProtocolInfoSequence(pdf::Document& doc, const test::SequenceExecutionProtocol& p) {
  writeLine(doc, Style::kBold, 20, 10,
            fmt::format("{}, Version: {}\n", p.TestVersion.Test(), p.TestVersion.TestVersion()));
  writeLine(doc, Style::kBold, 14, 8, fmt::format("Project: {}\n", p.TestVersion.Project()));
  writeLine(doc, Style::kBold, 14, 8, fmt::format("Result: {}\n", test::String(p.Result)));
  addRunInfo(doc, p);
}

void addSequenceInfo(pdf::Document& doc, const test::SequenceExecutionProtocol& p,
                     const test::SequenceVersion& version) {
  writeLine(doc, Style::kBold, 14, 8, "Test Sequence Description:\n");
  writeLine(doc, Style::kRegular, 10, 6, version.Description + "\n");
  writeLine(doc, Style::kBold, 14, 8, "Test Sequence Preconditions:\n");
  addPreconditionResults(doc, p.PreconditionResults);
}

// Each case protocol of the run from a page of its own, with its case as
// it is stored now.
base::Result<void> addSequenceProtocolResults(pdf::Document& doc, const test::SequenceExecutionProtocol& p,
                                              const CaseProtocolLister& caseProtocols, const TestCaseGetter& cases) {
  // Follows the order of the protocol's list; an empty list adds no pages. The first failure ends
  // the whole document.
  for (const domain::id::ProtocolID& id : p.CaseExecutionProtocols) {
    auto protocol = caseProtocols.GetCaseExecutionProtocol(id);
    if (!protocol) return std::move(protocol).Err();
    auto testcase = cases.Get(protocol->TestVersion.GetTestID());
    if (!testcase) return std::move(testcase).Err();
    // A lookup may succeed and still find no case, which is a different outcome from the failed
    // lookup above and needs its own error, since the case is dereferenced below.
    if (!testcase->has_value()) return base::Error(std::string(kCaseNotFound));
    // The page is started only once both the protocol and its case have been found.
    doc.AddPage();
    doc.SetFont(Style::kBold, 20);
    if (auto added = addCaseProtocol(doc, *protocol, **testcase); !added) return added;
  }
  return base::Success();
}

// A failure with the fonts is returned before the set-up touches the document.
base::Result<pdf::Document> newDocument(const pdf::FontFiles& fonts) {
  auto doc = pdf::Document::New(fonts);
  if (!doc) return doc;
  setUpDocument(*doc);
  return doc;
}

}  // namespace

base::Result<std::string> buildPdfForCaseProtocol(const test::CaseExecutionProtocol& protocol,
                                                  const test::Case& testcase, const pdf::FontFiles& fonts) {
  // Checked before the writer starts, so that a protocol that cannot be
  // printed costs no document.
  if (auto version = executedVersion(protocol, testcase); !version) return std::move(version).Err();
  auto doc = newDocument(fonts);
  if (!doc) return std::move(doc).Err();
  if (auto added = addCaseProtocol(*doc, protocol, testcase); !added) return std::move(added).Err();
  return doc->Finish();
}

base::Result<std::string> buildPdfForSequenceProtocol(const test::SequenceExecutionProtocol& protocol,
                                                      const test::Sequence& sequence,
                                                      const CaseProtocolLister& caseProtocols,
                                                      const TestCaseGetter& cases, const pdf::FontFiles& fonts) {
  // Only the sequence's version is checked up front. Its case protocols are loaded and checked one
  // by one while they are added, so a bad one shows up after earlier pages were written.
  auto version = sequence.VersionByNr(protocol.TestVersion.TestVersion());
  if (!version) {
    return base::Errorf("the protocol {} of the sequence {} names its version {}, which the sequence does not have",
                        protocol.ProtocolNr, sequence.Name, protocol.TestVersion.TestVersion());
  }
  auto doc = newDocument(fonts);
  if (!doc) return std::move(doc).Err();
  addProtocolInfoSequence(*doc, protocol);
  addSequenceInfo(*doc, protocol, **version);
  if (auto added = addSequenceProtocolResults(*doc, protocol, caseProtocols, cases); !added) {
    return std::move(added).Err();
  }
  return doc->Finish();
}

// Commas are dropped, not replaced, and all else stays: "Login, part 2" becomes "Login part 2".
// The result is never longer than the name, so the reserved space is enough.
std::string removeCommas(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c != ',') out += c;
  }
  return out;
}

}  // namespace vnx::web::handler::printing
