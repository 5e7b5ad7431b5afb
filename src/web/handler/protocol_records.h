#pragma once

// How the templates see execution protocols, beside the test records of
// test_records.h; the protocols by their field tables (domain/test/protocol.h)
// and a few values of the views' own:
//
//   TestVersionID          Owner Project Test IsCase TestVersion (its
//                          numbers and kind as such, where its JSON form
//                          has texts)
//   ProtocolID             the same and Protocol
//   CaseExecutionProtocol  its table; Tester, NeededTime (in all)
//   StepExecutionProtocol  its table
//   PreconditionResult     its table
//   SequenceExecutionProtocol  its table; Tester
//
// A protocol marked anonymous never hands out its tester: its UserName is
// empty (as in its JSON form, by domain::test::WithoutAnonymousTester) and
// Tester says "Anonymous". Tester is the text the pages show for the person
// who ran it.

#include <memory>
#include <string_view>

#include "domain/id/id.h"
#include "domain/test/protocol.h"
#include "platform/template/value.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler {
// What the pages show as the tester of an anonymous protocol.
inline constexpr std::string_view kAnonymousTester = "Anonymous";
}  // namespace vnx::web::handler

namespace vnx::domain::id {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const TestVersionID>& id);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const ProtocolID>& id);
}  // namespace vnx::domain::id

namespace vnx::domain::test {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const StepExecutionProtocol>& s);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const PreconditionResult>& p);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const CaseExecutionProtocol>& p);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceExecutionProtocol>& p);

// The JSON form the page script starts from: that of the record, without
// the tester's name when the protocol is anonymous.
id::Json PageJson(const CaseExecutionProtocol& p);
id::Json PageJson(const SequenceExecutionProtocol& p);
}  // namespace vnx::domain::test
