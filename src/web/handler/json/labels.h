#pragma once

// The labels of a test case, a test sequence and a project, read and replaced
// by the page script's label dialogs (CaseLabelsGet and CaseLabelsPost,
// SequenceLabelsGet and SequenceLabelsPost, ProjectLabelsGet and
// ProjectLabelsPost).
//
// A POST takes a JSON array of labels ({"Name","Description","Color"}),
// decoded over the record's own list: the list afterwards holds the labels
// of the array in its order, and a label object that lacks a key keeps that
// key's value from the label at the same position before; null empties the
// list. The record is saved whole (no version is added) and the answer is
// 200 with an empty body. The project's list is answered with its tag
// ("ETag"); a POST that sends the tag it read ("If-Match") is refused with
// 409 when the stored list is another by now, one without when the list
// changed since the request loaded it, and a project deleted meanwhile is
// answered 404. A body that cannot be decoded is answered 400
// "Couldn't save labels." and nothing is saved. New label names hold no
// control character, and a project's labels have names of their own.
// A case or sequence keeps only labels that the project has.

#include <string_view>
#include <vector>

#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/json/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::json {

Outcome CaseLabelsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome SequenceLabelsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome ProjectLabelsGet(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);

Body CaseLabelsPost(const Stores& stores);      // caseLabeler
Body SequenceLabelsPost(const Stores& stores);  // sequenceLabeler
Body ProjectLabelsPost(const Stores& stores);   // projects

// The body's first JSON value decoded over the labels as described above;
// an error (and the labels unchanged) for anything but an array or null.
platform::base::Result<void> DecodeLabels(std::string_view body, std::vector<domain::project::Label>& labels);

}  // namespace vnx::web::handler::json
