#include "web/handler/json/tests.h"

#include <utility>
#include <vector>

#include "web/errors/errors.h"
#include "web/handler/context_entities.h"
#include "web/handler/json/answer.h"
#include "web/handler/json/case_json.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;

namespace {

template <class T>
base::Json listOf(std::vector<T>& records, const domain::user::User* reader) {
  base::Json list = base::Json::array();
  for (T& record : records) {
    HideTesterEmails(record, reader);
    list.push_back(ToJson(record));
  }
  return list;
}

}  // namespace

http::Handler CasesGet(const Stores& stores) {
  return [lister = Require(stores.cases, "CasesGet", "cases")](http::ResponseWriter& w, http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto cases = lister->List(c.Project->ID());
    if (!cases.Ok()) return errors::Handle(cases.Err(), w, r);
    WriteJsonText(w, CasesJson(*cases, c.User.get()));
  };
}

http::Handler SequencesGet(const Stores& stores) {
  return [lister = Require(stores.sequences, "SequencesGet", "sequences")](http::ResponseWriter& w,
                                                                          http::Request& r) {
    ContextEntities c = GetContextEntities(r);
    if (c.Project == nullptr) return c.Err.Respond(w);
    if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
    auto sequences = lister->List(c.Project->ID());
    if (!sequences.Ok()) return errors::Handle(sequences.Err(), w, r);
    WriteJson(w, listOf(*sequences, c.User.get()));
  };
}

void CaseGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Case == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
  std::string text;
  base::JsonWriter writer(text);
  WriteCaseJson(writer, *c.Case, c.User.get());
  WriteJsonText(w, std::move(text));
}

void SequenceGet(http::ResponseWriter& w, http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.Sequence == nullptr) return c.Err.Respond(w);
  if (!c.Project->GetPermissions(c.User.get()).DisplayProject) return errors::Respond(UnauthorizedAccess(r), w);
  test::Sequence shown = *c.Sequence;
  HideTesterEmails(shown, c.User.get());
  WriteJson(w, ToJson(shown));
}

}  // namespace vnx::web::handler::json
