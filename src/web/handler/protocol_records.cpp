/*
 * Describes id and protocol records to the templates. For each type a RecordType is built with its
 * named fields and its JSON form, and the ToTemplateValue overloads wrap a shared pointer in it.
 * The types are built on first use and then reused. Both protocol types take their table fields
 * with WithoutAnonymousTester and their JSON through PageJson, so neither path gives out an
 * anonymous tester's name.
 */
#include "web/handler/protocol_records.h"

#include <string>

#include <fmt/format.h>

#include "web/handler/protocol_json.h"

namespace tmpl = vnx::platform::tmpl;

namespace vnx::domain::id {
namespace {

// Adds the fields both id types have in common, read through accessors that T must offer. It
// returns the type it was given, so the caller can go on chaining, as ProtocolIDType does with
// Protocol.
template <class T>
tmpl::RecordType<T>& withVersionFields(tmpl::RecordType<T>& type) {
  return type.Field("Owner", [](const std::shared_ptr<const T>& t) { return tmpl::Value(t->Owner()); })
      .Field("Project", [](const std::shared_ptr<const T>& t) { return tmpl::Value(t->Project()); })
      .Field("Test", [](const std::shared_ptr<const T>& t) { return tmpl::Value(t->Test()); })
      .Field("IsCase", [](const std::shared_ptr<const T>& t) { return tmpl::Value(t->IsCase()); })
      .Field("TestVersion", [](const std::shared_ptr<const T>& t) { return tmpl::Value(t->TestVersion()); });
}

const tmpl::RecordType<TestVersionID>& TestVersionIDType() {
  // Allocated once and never deleted: the language makes the first initialisation of a local
  // static thread-safe, and no destructor runs at exit that could pull the type from under values
  // still using it.
  static const auto* type = &withVersionFields(*new tmpl::RecordType<TestVersionID>("TestVersionID"))
                                 .Printer([](const TestVersionID& t) { return t.EncodeText(); })
                                 .Json([](const TestVersionID& t) { return ToJson(t); });
  return *type;
}

const tmpl::RecordType<ProtocolID>& ProtocolIDType() {
  static const auto* type =
      &withVersionFields(*new tmpl::RecordType<ProtocolID>("ProtocolID"))
           .Field("Protocol", [](const std::shared_ptr<const ProtocolID>& p) { return tmpl::Value(p->Protocol); })
           .Printer([](const ProtocolID& p) { return p.EncodeText(); })
           .Json([](const ProtocolID& p) { return ToJson(p); });
  return *type;
}

}  // namespace
// Argument-dependent lookup finds these overloads through the shared_ptr's template argument,
// because they stand in the namespace of the ids.
tmpl::Value ToTemplateValue(const std::shared_ptr<const TestVersionID>& id) { return TestVersionIDType().Wrap(id); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const ProtocolID>& id) { return ProtocolIDType().Wrap(id); }
}  // namespace vnx::domain::id

namespace vnx::domain::test {
namespace {

using vnx::web::handler::kAnonymousTester;

// Chooses the text of the Tester field. For UserName "Bob" it gives "Bob", or "Anonymous" if the
// run is marked so, while the UserName field of the same record is then empty.
template <class P>
tmpl::Value tester(const std::shared_ptr<const P>& p) {
  return p->IsAnonymous ? tmpl::Value(kAnonymousTester) : tmpl::Value(p->UserName);
}

const tmpl::RecordType<StepExecutionProtocol>& StepProtocolType() {
  static const auto* type = &(new tmpl::RecordType<StepExecutionProtocol>("StepExecutionProtocol"))
                                 ->TableFields()
                                 .Json([](const StepExecutionProtocol& s) { return ToJson(s); });
  return *type;
}

const tmpl::RecordType<PreconditionResult>& PreconditionResultType() {
  static const auto* type = &(new tmpl::RecordType<PreconditionResult>("PreconditionResult"))
                                 ->TableFields()
                                 .Json([](const PreconditionResult& p) { return ToJson(p); });
  return *type;
}

// The JSON form goes through PageJson rather than a plain ToJson, so that it drops the name just
// as the table fields do. The doubled braces in the printer are fmt's escape for single ones:
// protocol 3 prints as {ProtocolNr:3}.
const tmpl::RecordType<CaseExecutionProtocol>& CaseProtocolType() {
  static const auto* type =
      &(new tmpl::RecordType<CaseExecutionProtocol>("CaseExecutionProtocol"))
           ->TableFields(WithoutAnonymousTester{})
           .Field("Tester", tester<CaseExecutionProtocol>)
           .Field("NeededTime",
                  [](const std::shared_ptr<const CaseExecutionProtocol>& p) {
                    // The needed time is worked out on each read of the field and put into a
                    // shared object of its own, since it is no stored member that could be pointed
                    // to.
                    return tmpl::ValueOf(std::make_shared<const duration::Duration>(p->GetNeededTime()));
                  })
           .Printer([](const CaseExecutionProtocol& p) { return fmt::format("{{ProtocolNr:{}}}", p.ProtocolNr); })
           .Json([](const CaseExecutionProtocol& p) { return PageJson(p); });
  return *type;
}

// Built like the case protocol, but without a NeededTime field.
const tmpl::RecordType<SequenceExecutionProtocol>& SequenceProtocolType() {
  static const auto* type =
      &(new tmpl::RecordType<SequenceExecutionProtocol>("SequenceExecutionProtocol"))
           ->TableFields(WithoutAnonymousTester{})
           .Field("Tester", tester<SequenceExecutionProtocol>)
           .Printer([](const SequenceExecutionProtocol& p) { return fmt::format("{{ProtocolNr:{}}}", p.ProtocolNr); })
           .Json([](const SequenceExecutionProtocol& p) { return PageJson(p); });
  return *type;
}

}  // namespace

// Hands on to ProtocolJson, so the page script starts from the same form that the JSON answers
// have.
id::Json PageJson(const CaseExecutionProtocol& p) { return web::handler::ProtocolJson(p); }

id::Json PageJson(const SequenceExecutionProtocol& p) { return web::handler::ProtocolJson(p); }

tmpl::Value ToTemplateValue(const std::shared_ptr<const StepExecutionProtocol>& s) {
  return StepProtocolType().Wrap(s);
}
tmpl::Value ToTemplateValue(const std::shared_ptr<const PreconditionResult>& p) {
  return PreconditionResultType().Wrap(p);
}
tmpl::Value ToTemplateValue(const std::shared_ptr<const CaseExecutionProtocol>& p) {
  return CaseProtocolType().Wrap(p);
}
tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceExecutionProtocol>& p) {
  return SequenceProtocolType().Wrap(p);
}

}  // namespace vnx::domain::test
