#pragma once

// How the templates see test cases, sequences, their versions, comments,
// the delete dialogs' texts and the dashboard matrices. As with the
// records of web/context, each value points into the record it was made
// from and keeps it alive; the conversions are found by tmpl::ValueOf
// through argument-dependent lookup, so they live in the records' own
// namespaces. A record with a field table (domain/test/case.h, sequence.h,
// ...) has the fields of its table (tmpl::RecordType::TableFields), and a
// view adds a few values of its own beside them:
//
//   ProjectID        its table (ActorID); Owner Project (text: "owner/project")
//   TestID           its table (ActorID); Owner Project Test IsCase
//   Case             its table (TestCaseVersions newest first)
//   CaseVersion      its table (Versions and Tester by name)
//   Step             its table
//   Precondition     its table (text: the content)
//   Duration         its table (Duration, nanoseconds); Hours Minutes
//                    Seconds (of ConvertToHHMMSS) IsZero
//   Sequence         its table
//   SequenceVersion  its table
//   SequenceInfo     its table
//   Result           String Integer Label (text: its label, "Partially successful")
//   Comment          Id CreatedAt UpdatedAt AuthorId Text TestVersionNr
//                    IsCase IsEdit Author AuthorRole Requester
//   DeleteMessage    Header Message ModalID DeleteButtonID Item HeldBy
//   Dashboard        Cases Versions Variants DashboardElements
//   DashboardElement Versions Variant Results (CaseResult: TestCase Results)
//   Dashboard_Sequences and its elements the same with Sequences and
//                    SequenceResult (TestSequence Results)

#include <memory>

#include "domain/comment/comment.h"
#include "domain/dashboard/dashboard.h"
#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/modal/modal.h"
#include "domain/test/case.h"
#include "domain/test/result.h"
#include "domain/test/sequence.h"
#include "platform/template/value.h"
#include "web/context/records.h"

namespace vnx::domain::id {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const ProjectID>& id);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const TestID>& id);
}  // namespace vnx::domain::id

namespace vnx::domain::duration {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Duration>& d);
}  // namespace vnx::domain::duration

namespace vnx::domain::test {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Result>& r);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Step>& s);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Precondition>& p);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const CaseVersion>& v);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Case>& c);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceInfo>& i);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceVersion>& v);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Sequence>& s);
}  // namespace vnx::domain::test

namespace vnx::domain::comment {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Comment>& c);
}  // namespace vnx::domain::comment

namespace vnx::domain::modal {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const DeleteMessage>& m);
}  // namespace vnx::domain::modal

namespace vnx::domain::dashboard {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const CaseResult>& r);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const DashboardElement>& e);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Dashboard>& d);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceResult>& r);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const DashboardElement_Sequences>& e);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Dashboard_Sequences>& d);
}  // namespace vnx::domain::dashboard
