#include "web/handler/json/tests.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "web/handler/json/answer.h"
#include "web/handler/json/batch_ahead.h"
#include "web/handler/json/case_json.h"
#include "web/handler/json/sequence_json.h"
#include "web/handler/memory_release.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

// How many records one piece of a list holds: a few hundred kilobytes (a
// sequence holds its cases whole).
constexpr std::size_t kCasesPerPiece = 50;
constexpr std::size_t kSequencesPerPiece = 10;

template <class Record>
using writeRecord = void (*)(base::JsonWriter&, const Record&, const domain::user::User*);

// Answers the list of the reader that `open` gives, on a heavy thread
// (its route is heavy) from the read of its keys on. A failing store is answered as the error it is while it still
// can be, so the first batch is read before the answer is begun.
template <class Record, class Reader, class Open>
Outcome answerList(http::ResponseWriter& w, const http::Request& r, const Open& open, std::size_t perPiece,
                   const std::shared_ptr<base::Turns>& held, writeRecord<Record> write, const Entities& e,
                   std::string ending) {
  base::Result<std::unique_ptr<Reader>> reader = open();
  if (!reader.Ok()) return std::move(reader).Err();
  auto first = (*reader)->Next(perPiece);
  if (!first.Ok()) return std::move(first).Err();
  if (first->empty()) {
    WriteJsonText(w, "[]");
    return Answered();
  }
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(http::kStatusOK);
  w.Stream(std::make_unique<batchedList<Reader, Record>>(
      std::move(*reader), std::move(*first), perPiece, held,
      [write, user = e.Shared().User](base::JsonWriter& json, const Record& r) { write(json, r, user.get()); },
      std::move(ending), r.ClientGone()));
  return Answered();
}

}  // namespace

Body CasesGet(const Stores& stores) {
  return [reader = Require(stores.caseReader, "CasesGet", "caseReader"),
          held = RequireShared(stores.piecesAhead, "CasesGet", "piecesAhead")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    const domain::id::ProjectID project = e.Project().ID();
    return answerList<test::Case, TestCaseReader>(
        w, r, [&] { return reader->Read(project); }, kCasesPerPiece, held, &WriteCaseJson, e,
        fmt::format("The list of the test cases of {} ends before its end", project.String()));
  };
}

Body SequencesGet(const Stores& stores) {
  return [lister = Require(stores.sequences, "SequencesGet", "sequences"),
          held = RequireShared(stores.piecesAhead, "SequencesGet", "piecesAhead")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    ReleaseMemoryAfter release(w);
    const domain::id::ProjectID project = e.Project().ID();
    return answerList<test::Sequence, TestSequenceReader>(
        w, r, [&] { return lister->Read(project); }, kSequencesPerPiece, held, &WriteSequenceJson, e,
        fmt::format("The list of the test sequences of {} ends before its end", project.String()));
  };
}

Outcome CaseGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  std::string text;
  base::JsonWriter writer(text);
  WriteCaseJson(writer, e.Case(), e.User());
  WriteJsonText(w, std::move(text));
  return Answered();
}

Outcome SequenceGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  std::string text;
  base::JsonWriter writer(text);
  WriteSequenceJson(writer, e.Sequence(), e.User());
  WriteJsonText(w, std::move(text));
  return Answered();
}

}  // namespace vnx::web::handler::json
