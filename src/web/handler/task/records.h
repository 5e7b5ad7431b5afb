#pragma once

// How the templates see task lists:
//
//   List   Username Tasks GetTaskDone GetTaskUndone (items in list order)
//   Item   Index Author ProjectID ProjectImage Type Reference Deadline
//          CreationDate Done
//   Reference  ID (the test's name) IsCase
//
// As with the other records, each value points into the record it was made
// from and keeps it alive; the conversions are found by argument-dependent
// lookup, so they live in the records' namespace.

#include <memory>

#include "domain/task/task.h"
#include "platform/template/value.h"

namespace vnx::domain::task {

platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Reference>& r);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Item>& item);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const List>& list);

}  // namespace vnx::domain::task
