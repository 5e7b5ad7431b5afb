/*
 * Makes domain records readable from page templates. The ToTemplateValue overloads turn a shared
 * pointer into a template value; for classes they go through a RecordType that says which fields a
 * template can name and, where given, how the record prints and what its JSON is. Such a type is
 * built on first use and then serves every later value. Results take a route of their own, with a
 * small record class and fixed instances. Dashboards refer to their tests by plain pointers, so
 * their fields pass through helpers that tie each pointer to its owner.
 */
#include "web/handler/test_records.h"

#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tmpl = vnx::platform::tmpl;

namespace {

// The values of records the owner holds through plain pointers (the
// dashboards view the project and tests they were built from): each
// shares the owner, so the records live as long as the value.
template <class T, class Owner>
tmpl::Value pointerValue(const std::shared_ptr<const Owner>& owner, const T* p) {
  // Without this test the result would be a shared pointer that is null yet still counts as an
  // owner. A null becomes a default value instead.
  if (p == nullptr) return tmpl::Value();
  return tmpl::ValueOf(std::shared_ptr<const T>(owner, p));
}

// A null entry becomes a default value and is not skipped, so an entry keeps its index. Each entry
// that is not null counts as one more owner, which makes the list costlier than its length
// suggests.
template <class T, class Owner>
tmpl::Value pointerList(const std::shared_ptr<const Owner>& owner, const std::vector<const T*>& list) {
  tmpl::List out;
  out.reserve(list.size());
  for (const T* p : list) out.push_back(pointerValue(owner, p));
  return tmpl::Value(std::move(out));
}

}  // namespace

namespace vnx::domain::id {
namespace {
// The pattern of all the types below: the record type is allocated once and never deleted, so
// values that still refer to it while the process shuts down find it intact. The static is
// initialised by one thread while others wait. Each call in the chain returns the same object by
// reference, which is why the address of the last result can be kept. Owner and Project are
// methods, so their fields are given as functions. An id of owner anna and project shop prints as
// anna/shop.
const tmpl::RecordType<ProjectID>& ProjectIDType() {
  static const auto* type =
      &(new tmpl::RecordType<ProjectID>("ProjectID"))
           ->TableFields()
           .Field("Owner", [](const std::shared_ptr<const ProjectID>& p) { return tmpl::Value(p->Owner()); })
           .Field("Project", [](const std::shared_ptr<const ProjectID>& p) { return tmpl::Value(p->Project()); })
           .Printer([](const ProjectID& p) { return p.Owner() + "/" + p.Project(); });
  return *type;
}
// Prints the test's name alone, unlike the project's id. The printed text therefore does not tell
// a case from a sequence or one project from another; a template that needs the difference has to
// read the fields.
const tmpl::RecordType<TestID>& TestIDType() {
  static const auto* type =
      &(new tmpl::RecordType<TestID>("TestID"))
           ->TableFields()
           .Field("Owner", [](const std::shared_ptr<const TestID>& t) { return tmpl::Value(t->Owner()); })
           .Field("Project", [](const std::shared_ptr<const TestID>& t) { return tmpl::Value(t->Project()); })
           .Field("Test", [](const std::shared_ptr<const TestID>& t) { return tmpl::Value(t->Test()); })
           .Field("IsCase", [](const std::shared_ptr<const TestID>& t) { return tmpl::Value(t->IsCase()); })
           .Printer([](const TestID& t) { return t.Test(); });
  return *type;
}
}  // namespace
// Each overload stands in the namespace of the record it takes, where an unqualified call with a
// shared pointer to that record finds it by argument-dependent lookup. Moved to another namespace,
// it would no longer be found that way.
tmpl::Value ToTemplateValue(const std::shared_ptr<const ProjectID>& id) { return ProjectIDType().Wrap(id); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const TestID>& id) { return TestIDType().Wrap(id); }
}  // namespace vnx::domain::id

namespace vnx::domain::duration {
namespace {
// Hours, Minutes and Seconds are the parts of one split and not totals: 90 minutes give 1, 30 and
// 0. Each of the three computes the split again. IsZero looks at the exact nanoseconds, so a
// duration shorter than a second is not zero, whatever the parts show.
const tmpl::RecordType<Duration>& DurationType() {
  static const auto* type =
      &(new tmpl::RecordType<Duration>("Duration"))
           ->TableFields()
           .Field("Hours",
                  [](const std::shared_ptr<const Duration>& d) { return tmpl::Value(d->ConvertToHHMMSS().Hours); })
           .Field("Minutes",
                  [](const std::shared_ptr<const Duration>& d) { return tmpl::Value(d->ConvertToHHMMSS().Minutes); })
           .Field("Seconds",
                  [](const std::shared_ptr<const Duration>& d) { return tmpl::Value(d->ConvertToHHMMSS().Seconds); })
           .Field("IsZero", [](const std::shared_ptr<const Duration>& d) { return tmpl::Value(d->Nanoseconds() == 0); })
           .Printer([](const Duration& d) { return d.String(); });
  return *type;
}
}  // namespace
tmpl::Value ToTemplateValue(const std::shared_ptr<const Duration>& d) { return DurationType().Wrap(d); }
}  // namespace vnx::domain::duration

namespace vnx::domain::test {
namespace {

// A result is no class, so it gets a record of its own rather than a table.
class resultRecord final : public tmpl::Record {
 public:
  explicit resultRecord(Result r) : r_(r) {}
  std::string_view TypeName() const override { return "Result"; }
  // Names are matched exactly and arguments are ignored; any other name gives the NoField answer.
  // String, Integer and Label are free functions of the enclosing namespace, and a member of this
  // class with one of those names would hide them.
  tmpl::Result Call(std::string_view name, tmpl::Args) const override {
    if (name == "String") return tmpl::Value(String(r_));
    if (name == "Integer") return tmpl::Value(Integer(r_));
    if (name == "Label") return tmpl::Value(Label(r_));
    return tmpl::NoField("Result", name);
  }
  // Printed where people read it, as its label.
  std::string Print() const override { return Label(r_); }

 private:
  // Held by value, so the record does not depend on the lifetime of the result it was made from.
  // The list of a dashboard row relies on this.
  Result r_;
};

// ToJson is overloaded for several records; the lambda's parameter type settles which one is
// meant.
const tmpl::RecordType<Step>& StepType() {
  static const auto* type =
      &(new tmpl::RecordType<Step>("Step"))->TableFields().Json([](const Step& s) { return ToJson(s); });
  return *type;
}

// Prints as its bare text, so a template can write the precondition itself without naming Content.
// The ids are left out of the printed form.
const tmpl::RecordType<Precondition>& PreconditionType() {
  static const auto* type = &(new tmpl::RecordType<Precondition>("Precondition"))
                                 ->TableFields()
                                 .Printer([](const Precondition& p) { return p.Content; })
                                 .Json([](const Precondition& p) { return ToJson(p); });
  return *type;
}

// In the format text a doubled brace stands for a single one, so version 3 prints as
// {VersionNr:3}. The printed form is only a short mark of the version; its content is reached
// through the fields or the JSON.
const tmpl::RecordType<CaseVersion>& CaseVersionType() {
  static const auto* type =
      &(new tmpl::RecordType<CaseVersion>("CaseVersion"))
           ->TableFields()
           .Printer([](const CaseVersion& v) { return fmt::format("{{VersionNr:{}}}", v.VersionNr); })
           .Json([](const CaseVersion& v) { return ToJson(v); });
  return *type;
}

const tmpl::RecordType<Case>& CaseType() {
  static const auto* type = &(new tmpl::RecordType<Case>("Case"))
                                 ->TableFields()
                                 .Printer([](const Case& c) { return fmt::format("{{Name:{}}}", c.Name); })
                                 .Json([](const Case& c) { return ToJson(c); });
  return *type;
}

// Has fields only: neither a printer nor a JSON function is registered for it.
const tmpl::RecordType<SequenceInfo>& SequenceInfoType() {
  static const auto* type = &(new tmpl::RecordType<SequenceInfo>("SequenceInfo"))->TableFields();
  return *type;
}

// Prints like a case version, but no JSON function is registered for it.
const tmpl::RecordType<SequenceVersion>& SequenceVersionType() {
  static const auto* type =
      &(new tmpl::RecordType<SequenceVersion>("SequenceVersion"))->TableFields().Printer([](const SequenceVersion& v) {
        return fmt::format("{{VersionNr:{}}}", v.VersionNr);
      });
  return *type;
}

const tmpl::RecordType<Sequence>& SequenceType() {
  static const auto* type = &(new tmpl::RecordType<Sequence>("Sequence"))->TableFields().Printer([](const Sequence& s) {
    return fmt::format("{{Name:{}}}", s.Name);
  });
  return *type;
}

}  // namespace

tmpl::Value ToTemplateValue(const std::shared_ptr<const Result>& r) {
  if (r == nullptr) return tmpl::Value();
  // Every cell of a dashboard is one of the five results: each has one
  // record for good, held without an owner, so a cell neither allocates
  // nor counts references that the threads of other pages count too.
  static const resultRecord known[] = {resultRecord(Result::NotAssessed), resultRecord(Result::Pass),
                                       resultRecord(Result::PartiallySuccessful), resultRecord(Result::Fail),
                                       resultRecord(Result::NotApplicable)};
  // The number of the result is used as the index, so the array above must list the results in the
  // order of their numbers, starting from 0. A result inserted in the middle of the enumeration
  // has to be inserted at the same place there, or cells would show the wrong label.
  const auto n = static_cast<int32_t>(*r);
  // An enumeration can hold a number without a name, so the range is tested before indexing: 0 to
  // 4 are found in the array, while -1 or 5 get a record of their own below.
  if (n >= 0 && n < static_cast<int32_t>(std::size(known))) {
    // Aliasing an empty shared pointer gives one that points at the record but has no count behind
    // it. It is still not null, and it stays valid only because the array is static.
    return tmpl::Value(std::shared_ptr<const tmpl::Record>(std::shared_ptr<const tmpl::Record>(), &known[n]));
  }
  // A number outside the array is copied into a record of its own, which is freed with the last
  // value that holds it.
  return tmpl::Value(std::shared_ptr<const tmpl::Record>(std::make_shared<const resultRecord>(*r)));
}
tmpl::Value ToTemplateValue(const std::shared_ptr<const Step>& s) { return StepType().Wrap(s); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Precondition>& p) { return PreconditionType().Wrap(p); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const CaseVersion>& v) { return CaseVersionType().Wrap(v); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Case>& c) { return CaseType().Wrap(c); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceInfo>& i) { return SequenceInfoType().Wrap(i); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceVersion>& v) { return SequenceVersionType().Wrap(v); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Sequence>& s) { return SequenceType().Wrap(s); }
}  // namespace vnx::domain::test

namespace vnx::domain::comment {
namespace {
// The fields are listed one by one here, so a new member of Comment stays out of reach of
// templates until it is added to the chain. The names are plain strings that the compiler cannot
// compare with the templates: renaming one means changing the templates too. Only the id is
// printed, as in {Id:7}, so neither text nor author appears by printing a comment.
const tmpl::RecordType<Comment>& CommentType() {
  static const auto* type = &(new tmpl::RecordType<Comment>("Comment"))
                                 ->Field("Id", &Comment::Id)
                                 .Field("CreatedAt", &Comment::CreatedAt)
                                 .Field("UpdatedAt", &Comment::UpdatedAt)
                                 .Field("AuthorId", &Comment::AuthorId)
                                 .Field("Text", &Comment::Text)
                                 .Field("TestVersionNr", &Comment::TestVersionNr)
                                 .Field("IsCase", &Comment::IsCase)
                                 .Field("IsEdit", &Comment::IsEdit)
                                 .Field("Author", &Comment::Author)
                                 .Field("AuthorRole", &Comment::AuthorRole)
                                 .Field("Requester", &Comment::Requester)
                                 .Printer([](const Comment& c) { return fmt::format("{{Id:{}}}", c.Id); })
                                 .Json([](const Comment& c) { return ToJson(c); });
  return *type;
}
}  // namespace
tmpl::Value ToTemplateValue(const std::shared_ptr<const Comment>& c) { return CommentType().Wrap(c); }
}  // namespace vnx::domain::comment

namespace vnx::domain::modal {
namespace {
// The context values DeleteTestCase and DeleteTestSequence are messages of this type. Item and
// HeldBy are what the pages fill in for a request; the other fields come with the message they
// copy.
const tmpl::RecordType<DeleteMessage>& DeleteMessageType() {
  static const auto* type = &(new tmpl::RecordType<DeleteMessage>("DeleteMessage"))
                                 ->Field("Header", &DeleteMessage::Header)
                                 .Field("Message", &DeleteMessage::Message)
                                 .Field("ModalID", &DeleteMessage::ModalID)
                                 .Field("DeleteButtonID", &DeleteMessage::DeleteButtonID)
                                 .Field("Item", &DeleteMessage::Item)
                                 .Field("HeldBy", &DeleteMessage::HeldBy);
  return *type;
}
}  // namespace
tmpl::Value ToTemplateValue(const std::shared_ptr<const DeleteMessage>& m) { return DeleteMessageType().Wrap(m); }
}  // namespace vnx::domain::modal

namespace vnx::domain::dashboard {
namespace {

// The cells of a row. Every row is read once, and a result's value needs no
// owner (each of the five is one record held for good, any other is
// copied), so the list is built afresh, without a pointer into the
// dashboard for each cell and without being kept by the row's record.
tmpl::Value resultList(const std::vector<test::Result>& results) {
  tmpl::List out;
  out.reserve(results.size());
  // The pointer handed over owns nothing and points into the vector. That is enough because the
  // overload for results has picked a fixed record or copied the result before it returns. A type
  // whose value kept the pointer could not be listed this way, since the value may outlive the
  // row.
  for (const test::Result& r : results)
    out.push_back(tmpl::ValueOf(std::shared_ptr<const test::Result>(std::shared_ptr<const test::Result>(), &r)));
  return tmpl::Value(std::move(out));
}

// The test case is a plain pointer in the row, so its value shares ownership of the row. Results
// makes a new list each time its function runs, which is cheap for a single read but adds up if a
// template asks repeatedly.
const tmpl::RecordType<CaseResult>& CaseResultType() {
  static const auto* type =
      &(new tmpl::RecordType<CaseResult>("CaseResult"))
           ->Field("TestCase", [](const std::shared_ptr<const CaseResult>& r) { return pointerValue(r, r->TestCase); })
           .Field("Results", [](const std::shared_ptr<const CaseResult>& r) { return resultList(r->Results); });
  return *type;
}

// Versions is a list of plain pointers and needs the element as owner, so it goes through
// pointerList. The other two can be named by member pointer, without a function of their own.
const tmpl::RecordType<DashboardElement>& ElementType() {
  static const auto* type =
      &(new tmpl::RecordType<DashboardElement>("DashboardElement"))
           ->Field("Versions",
                   [](const std::shared_ptr<const DashboardElement>& e) { return pointerList(e, e->Versions); })
           .Field("Variant", &DashboardElement::Variant)
           .Field("Results", &DashboardElement::Results);
  return *type;
}

// The second function of Cases gives the number of cases from the vector itself, so a count does
// not need the list with its shared pointer for each case. It must agree with the length of that
// list, which holds because pointerList drops no entry.
const tmpl::RecordType<Dashboard>& DashboardType() {
  static const auto* type =
      &(new tmpl::RecordType<Dashboard>("Dashboard"))
           ->Field("Project", [](const std::shared_ptr<const Dashboard>& d) { return pointerValue(d, d->Project); })
           .Field(
               "Cases", [](const std::shared_ptr<const Dashboard>& d) { return pointerList(d, d->Cases); },
               [](const Dashboard& d) { return d.Cases.size(); })
           .Field("Versions", [](const std::shared_ptr<const Dashboard>& d) { return pointerList(d, d->Versions); })
           .Field("Variants", &Dashboard::Variants)
           .Field("DashboardElements", &Dashboard::DashboardElements);
  return *type;
}

// The counterpart of CaseResult: the test is named TestSequence here, while Results has the same
// name and is built by the same helper.
const tmpl::RecordType<SequenceResult>& SequenceResultType() {
  static const auto* type =
      &(new tmpl::RecordType<SequenceResult>("SequenceResult"))
           ->Field("TestSequence",
                   [](const std::shared_ptr<const SequenceResult>& r) { return pointerValue(r, r->TestSequence); })
           .Field("Results", [](const std::shared_ptr<const SequenceResult>& r) { return resultList(r->Results); });
  return *type;
}

// A separate type because the element is a different class, but with the field names of the case
// element, so a template can read Versions, Variant and Results alike from both. A field renamed
// in one should be renamed in the other.
const tmpl::RecordType<DashboardElement_Sequences>& SequenceElementType() {
  static const auto* type = &(new tmpl::RecordType<DashboardElement_Sequences>("DashboardElement_Sequences"))
                                 ->Field("Versions",
                                         [](const std::shared_ptr<const DashboardElement_Sequences>& e) {
                                           return pointerList(e, e->Versions);
                                         })
                                 .Field("Variant", &DashboardElement_Sequences::Variant)
                                 .Field("Results", &DashboardElement_Sequences::Results);
  return *type;
}

// Differs from the case dashboard in one field name, Sequences in place of Cases, which again
// comes with a function for its count. Project and Versions are plain pointers and share ownership
// of the dashboard.
const tmpl::RecordType<Dashboard_Sequences>& SequenceDashboardType() {
  static const auto* type =
      &(new tmpl::RecordType<Dashboard_Sequences>("Dashboard_Sequences"))
           ->Field("Project",
                   [](const std::shared_ptr<const Dashboard_Sequences>& d) { return pointerValue(d, d->Project); })
           .Field(
               "Sequences",
               [](const std::shared_ptr<const Dashboard_Sequences>& d) { return pointerList(d, d->Sequences); },
               [](const Dashboard_Sequences& d) { return d.Sequences.size(); })
           .Field("Versions",
                  [](const std::shared_ptr<const Dashboard_Sequences>& d) { return pointerList(d, d->Versions); })
           .Field("Variants", &Dashboard_Sequences::Variants)
           .Field("DashboardElements", &Dashboard_Sequences::DashboardElements);
  return *type;
}

}  // namespace

// Rows and elements have overloads beside the dashboard's because a template goes down level by
// level: from the dashboard to an element, from there to a row, and from the row to the test
// itself.
tmpl::Value ToTemplateValue(const std::shared_ptr<const CaseResult>& r) { return CaseResultType().Wrap(r); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const DashboardElement>& e) { return ElementType().Wrap(e); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Dashboard>& d) { return DashboardType().Wrap(d); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const SequenceResult>& r) { return SequenceResultType().Wrap(r); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const DashboardElement_Sequences>& e) {
  return SequenceElementType().Wrap(e);
}
// Takes a shared pointer to the whole dashboard because the values read from it go on sharing it:
// a test taken from a row of pointers must not outlast the object that lists it.
tmpl::Value ToTemplateValue(const std::shared_ptr<const Dashboard_Sequences>& d) {
  return SequenceDashboardType().Wrap(d);
}
}  // namespace vnx::domain::dashboard
