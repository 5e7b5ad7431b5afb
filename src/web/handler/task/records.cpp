/*
 * Describes to the template engine which fields a task list, its items and their references offer,
 * and how each is read. Every description is built once, on first use, and the public conversions
 * at the end wrap a shared record with the one for its type. Most fields name a member directly;
 * the others are computed by a small function from the record.
 */
#include "web/handler/task/records.h"

#include <vector>

#include <fmt/format.h>

#include "web/context/records.h"
#include "web/handler/test_records.h"

namespace vnx::domain::task {

namespace tmpl = platform::tmpl;

namespace {

const tmpl::RecordType<Reference>& referenceRecord() {
  // A static local is initialised once even when several requests arrive together. The object is
  // not deleted, so values still in use while the process exits keep a valid description. The
  // address kept is that of the chain's result, so Field and Printer have to return the object
  // itself by reference.
  static const auto* type = &(new tmpl::RecordType<Reference>("Reference"))
                                 ->Field("ID", &Reference::ID)
                                 .Field("IsCase",
                                        [](const std::shared_ptr<const Reference>& r) {
                                          return tmpl::Value(r->Type == task::ReferenceType::Case);
                                        })
                                 .Printer([](const Reference& r) { return r.ID; });
  return *type;
}

// Type reaches the templates as the enumerator's number, so renumbering that enumeration changes
// what they compare with. The doubled braces in the printer are literal ones: index 3 prints as
// {Index:3}.
const tmpl::RecordType<Item>& itemRecord() {
  static const auto* type =
      &(new tmpl::RecordType<Item>("Item"))
           ->Field("Index", &Item::Index)
           .Field("Author", &Item::Author)
           .Field("ProjectID", &Item::ProjectID)
           .Field("ProjectImage", &Item::ProjectImage)
           .Field("Type",
                  [](const std::shared_ptr<const Item>& i) { return tmpl::Value(static_cast<int64_t>(i->Type)); })
           .Field("Reference", &Item::Reference)
           .Field("Deadline", &Item::Deadline)
           .Field("CreationDate", &Item::CreationDate)
           .Field("Done", &Item::Done)
           .Printer([](const Item& i) { return fmt::format("{{Index:{}}}", i.Index); });
  return *type;
}

// Moves computed items into shared storage of their own, because they are no member of the list
// that a template value could point into.
tmpl::Value itemsOf(std::vector<Item> items) {
  return tmpl::ValueOf(std::make_shared<const std::vector<Item>>(std::move(items)));
}

const tmpl::RecordType<List>& listRecord() {
  static const auto* type =
      &(new tmpl::RecordType<List>("List"))
           ->Field("Username", &List::Username)
           .Field("Tasks", &List::Tasks)
           .Field("GetTaskDone", [](const std::shared_ptr<const List>& l) { return itemsOf(l->GetTaskDone()); })
           .Field("GetTaskUndone", [](const std::shared_ptr<const List>& l) { return itemsOf(l->GetTaskUndone()); })
           .Printer([](const List& l) { return fmt::format("{{Username:{}}}", l.Username); });
  return *type;
}

}  // namespace

tmpl::Value ToTemplateValue(const std::shared_ptr<const Reference>& r) { return referenceRecord().Wrap(r); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Item>& item) { return itemRecord().Wrap(item); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const List>& list) { return listRecord().Wrap(list); }

}  // namespace vnx::domain::task
