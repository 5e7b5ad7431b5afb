/*
 * Reads and replaces the label lists of cases, sequences and projects. The GET bodies write the
 * list already loaded with the request's record. The POST bodies run readLabels, which decodes the
 * body over a copy of that list and checks new names; a save follows only if both succeed. Cases
 * and sequences hand the changed record to their labeler, while a project's list goes through
 * Change, where the stored list is compared with its base before it is replaced.
 */
#include "web/handler/json/labels.h"

#include <set>
#include <string>
#include <utility>

#include "domain/id/bad_request.h"
#include "domain/id/json_fields.h"
#include "platform/base/unicode.h"
#include "web/handler/form_input.h"
#include "web/handler/json/answer.h"
#include "web/handler/json/refusals.h"
#include "web/handler/names.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler::json {

namespace base = platform::base;
namespace http = platform::http;
namespace project = domain::project;
using domain::id::TestKind;
using domain::project::Label;

namespace {

constexpr std::string_view kLabelsTitle = "Couldn't save labels.";
constexpr std::string_view kLabelsMessage =
    "We were unable to decode the change to labels send in your request. This ist most likely a bug. If you want "
    "please contact us via our ";
constexpr std::string_view kLabelsLog = "Couldn't read labels from request.";

// The labels of the body over the record's list, their new names checked.
// `distinct`: the names must differ from one another (a project's labels).
base::Result<std::vector<Label>> readLabels(const http::Request& r, const std::vector<Label>& current, bool distinct) {
  // Decoding works on a copy, so the loaded record keeps its list whatever fails below.
  std::vector<Label> labels = current;
  if (auto decoded = DecodeLabels(r.Body(), labels); !decoded.Ok()) {
    return Undecodable(kLabelsTitle, kLabelsMessage, kLabelsLog, decoded.Err(), r);
  }
  // Names stored before are exempt from the name check, so a list holding an old name that the
  // rule would refuse can still be saved.
  std::set<std::string> before;
  for (const Label& l : current) before.insert(l.Name);
  std::set<std::string> seen;
  for (Label& l : labels) {
    // A project's new labels take the one stored form of names (a case's
    // labels name those of its project as they are).
    if (distinct && !before.contains(l.Name)) l.Name = base::NormalText(l.Name);
    // Asked again after the normalising above: a new name whose normal form is already stored now
    // counts as known and skips the check.
    if (!before.contains(l.Name)) {
      if (auto valid = domain::id::validateNameText(l.Name); !valid.Ok()) return std::move(valid).Err();
    }
    // Compares normalised names, so a new label that turns into the name of another one in the
    // list is refused too.
    if (distinct && !seen.insert(l.Name).second) {
      return domain::id::BadRequest("Invalid name",
                                    "Two labels of the project would bear the same name. Please give each label a "
                                    "name of its own.",
                                    "The client sent two labels of one name.", std::source_location::current());
    }
  }
  return labels;
}

// The three reads: the label list of the record the request names.
void answerLabels(const std::vector<Label>& labels, http::ResponseWriter& w) {
  WriteJson(w, domain::id::ToJson(labels));
}

}  // namespace

base::Result<void> DecodeLabels(std::string_view body, std::vector<Label>& labels) {
  auto json = ReadFirstJsonValue(body);
  if (!json.Ok()) return std::move(json).Err();
  if (json->is_null()) {
    labels.clear();
    return base::Success();
  }
  if (!json->is_array()) return base::Errorf("json: cannot read {} into a list of labels", domain::id::JsonKind(*json));
  // Built aside and moved in at the end, so an error at the third label does not leave the first
  // two changed.
  std::vector<Label> decoded;
  decoded.reserve(json->size());
  for (std::size_t i = 0; i < json->size(); ++i) {
    // Matching goes by position, not by name: over stored A (red) and B (blue), the body
    // [{"Name":"B"}] gives one label named B with A's colour. Positions past the stored list start
    // from a default Label.
    Label l = i < labels.size() ? labels[i] : Label{};
    if (auto r = FromJson((*json)[i], l); !r.Ok()) return base::Errorf("json: label {}: {}", i, r.Err().Message());
    decoded.push_back(std::move(l));
  }
  labels = std::move(decoded);
  return base::Success();
}

Outcome CaseLabelsGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  answerLabels(e.Case().Labels, w);
  return Answered();
}

Outcome SequenceLabelsGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  answerLabels(e.Sequence().Labels, w);
  return Answered();
}

Outcome ProjectLabelsGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  const base::Json labels = domain::id::ToJson(e.Project().Labels);
  // The tag is made from the same JSON value that is written, so it describes exactly the list the
  // client gets. It is set first because headers precede the body.
  w.Header().Set(kTagHeader, DocumentTag(labels));
  WriteJson(w, labels);
  return Answered();
}

Body CaseLabelsPost(const Stores& stores) {
  return [tl = Require(stores.caseLabeler, "CaseLabelsPost", "caseLabeler")](const Entities& e, http::ResponseWriter& w,
                                                                             http::Request& r) -> Outcome {
    auto labels = readLabels(r, e.Case().Labels, false);
    if (!labels.Ok()) return labels.Err();
    // SetLabels takes the whole record, so the new list has to be in it before the call.
    e.Case().Labels = std::move(*labels);
    if (auto saved = tl->SetLabels(e.Case()); !saved.Ok()) return SaveFailure(saved.Err(), TestKind::Case, r);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

Body SequenceLabelsPost(const Stores& stores) {
  return [tsl = Require(stores.sequenceLabeler, "SequenceLabelsPost", "sequenceLabeler")](
             const Entities& e, http::ResponseWriter& w, http::Request& r) -> Outcome {
    auto labels = readLabels(r, e.Sequence().Labels, false);
    if (!labels.Ok()) return labels.Err();
    e.Sequence().Labels = std::move(*labels);
    if (auto saved = tsl->SetLabels(e.Sequence()); !saved.Ok()) return SaveFailure(saved.Err(), TestKind::Sequence, r);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

Body ProjectLabelsPost(const Stores& stores) {
  return [pa = Require(stores.projects, "ProjectLabelsPost", "projects")](const Entities& e, http::ResponseWriter& w,
                                                                          http::Request& r) -> Outcome {
    project::Project& loaded = e.Project();
    auto labels = readLabels(r, loaded.Labels, true);
    if (!labels.Ok()) return labels.Err();
    // The body is the whole list as the client changed it: a list that
    // another save changed meanwhile is refused, not overwritten.
    auto saved = pa->Change(loaded, [&](project::Project& p) -> base::Result<void> {
      // Runs on the project p that Change hands in, not on the loaded one; comparing the two lists
      // reveals a save made in between. loaded.Labels must therefore stay untouched until Change
      // returns.
      auto onBase = CheckListBase(r, domain::id::ToJson(p.Labels), domain::id::ToJson(loaded.Labels), "labels");
      if (!onBase.Ok()) return onBase;
      // Copied, not moved: the list is needed once more after the save.
      p.Labels = *labels;
      return base::Success();
    });
    if (!saved.Ok()) return ProjectListSaveFailure(kLabelsTitle, "labels", saved.Err(), r);
    loaded.Labels = std::move(*labels);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::json
