/*
 * Answers a project's roles and SUT versions and replaces the versions as one map. A POST body
 * passes through three steps in a fixed order: DecodeVersions makes each key equal its version's
 * name, normalNewNames brings names the project lacks into their stored form, and checkNewNames
 * then tests those names. Only the result reaches Change, whose callback compares the stored map
 * with its base before replacing it.
 */
#include "web/handler/json/project.h"

#include <map>
#include <source_location>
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
using domain::project::Variant;
using domain::project::Version;

namespace {

constexpr std::string_view kVariantsTitle = "Couldn't save variants.";
constexpr std::string_view kVariantsMessage =
    "We were unable to decode the change to variants send in your request. This ist most likely a bug. If you want "
    "please contact us via our ";
constexpr std::string_view kVariantsLog = "Couldn't read variants from request.";

// A null version stands for one the project does not have, so all its variants count as new.
// Variants are matched by name alone.
bool hasVariant(const Version* version, const Variant& v) {
  if (version == nullptr) return false;
  for (const Variant& known : version->Variants) {
    if (known.Name == v.Name) return true;
  }
  return false;
}

// Names that the project does not have yet follow the rule of new names.
base::Result<void> checkNewNames(const std::map<std::string, Version>& versions,
                                 const std::map<std::string, Version>& before) {
  for (const auto& [name, version] : versions) {
    auto old = before.find(name);
    const Version* known = old == before.end() ? nullptr : &old->second;
    if (known == nullptr) {
      if (auto valid = domain::id::validateNameText(name); !valid.Ok()) return valid;
    }
    for (const Variant& v : version.Variants) {
      // A known version may still bring new variants, so these are looked at even when the
      // version's own name is exempt.
      if (hasVariant(known, v)) continue;
      if (auto valid = domain::id::validateNameText(v.Name); !valid.Ok()) return valid;
    }
  }
  return base::Success();
}

// The versions with the names the project does not have yet (of versions
// and of variants) in the one stored form of names; stored names stay as
// they are. Two versions whose names become one are refused.
base::Result<std::map<std::string, Version>> normalNewNames(std::map<std::string, Version> versions,
                                                            const std::map<std::string, Version>& before) {
  // Map keys cannot be changed in place, so the versions move into a new map under their final
  // names.
  std::map<std::string, Version> out;
  for (auto& [key, version] : versions) {
    auto old = before.find(key);
    const Version* known = old == before.end() ? nullptr : &old->second;
    // A known version keeps its name, which DecodeVersions made equal to its key, so it lands
    // under the same key again.
    if (known == nullptr) version.Name = base::NormalText(key);
    for (Variant& v : version.Variants) {
      if (!hasVariant(known, v)) v.Name = base::NormalText(v.Name);
    }
    // Copied before the move below, which may empty the very string that serves as the key.
    const std::string name = version.Name;
    // emplace does not replace: if the keys X and Y both normalise to N, the first is put in and
    // the second yields false here. A new key that normalises to a stored name sent along collides
    // in the same way.
    if (!out.emplace(name, std::move(version)).second) {
      return domain::id::BadRequest("Invalid name",
                                    "Two versions of the system under test would bear the same name. Please give "
                                    "each version a name of its own.",
                                    "The client sent two SUT versions whose names differ only in their encoding.",
                                    std::source_location::current());
    }
  }
  return out;
}

}  // namespace

base::Result<std::map<std::string, Version>> DecodeVersions(std::string_view body) {
  auto json = ReadFirstJsonValue(body);
  if (!json.Ok()) return std::move(json).Err();
  std::map<std::string, Version> versions;
  if (json->is_null()) return versions;
  if (!json->is_object())
    return base::Errorf("json: cannot read {} into the SUT versions", domain::id::JsonKind(*json));
  if (auto r = domain::id::FromJson(*json, versions); !r.Ok()) return std::move(r).Err();
  for (auto& [key, version] : versions) {
    // {"1.0": {}} yields a version named 1.0, while {"1.0": {"Name": "2.0"}} is an error.
    // normalNewNames relies on key and name being the same.
    if (version.Name.empty()) version.Name = key;
    if (version.Name != key) {
      return base::Errorf("json: the SUT version under the key \"{}\" is named \"{}\"", key, version.Name);
    }
  }
  return versions;
}

Outcome ProjectRolesGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  WriteJson(w, domain::id::ToJson(e.Project().Roles));
  return Answered();
}

Outcome ProjectVariantsGet(const Entities& e, http::ResponseWriter& w, http::Request&) {
  const base::Json versions = domain::id::ToJson(e.Project().Versions);
  // Tag and body come from one JSON value, so the tag fits exactly the map this answer shows.
  w.Header().Set(kTagHeader, DocumentTag(versions));
  WriteJson(w, versions);
  return Answered();
}

Body ProjectVariantsPost(const Stores& stores) {
  return [pa = Require(stores.projects, "ProjectVariantsPost", "projects")](const Entities& e, http::ResponseWriter& w,
                                                                            http::Request& r) -> Outcome {
    domain::project::Project& loaded = e.Project();
    auto versions = DecodeVersions(r.Body());
    if (!versions.Ok()) return Undecodable(kVariantsTitle, kVariantsMessage, kVariantsLog, versions.Err(), r);
    // Must come before checkNewNames, which has to see the names as they will be stored.
    auto normal = normalNewNames(std::move(*versions), loaded.Versions);
    if (!normal.Ok()) return normal.Err();
    *versions = std::move(*normal);
    if (auto clean = checkNewNames(*versions, loaded.Versions); !clean.Ok()) return clean.Err();
    // The body is the whole map as the client changed it: a map that
    // another save changed meanwhile is refused, not overwritten.
    auto saved = pa->Change(loaded, [&](domain::project::Project& p) -> base::Result<void> {
      // loaded.Versions serves as the base of this comparison, so it is changed only after Change
      // has succeeded. An error from the check returns before p is touched.
      auto onBase =
          CheckListBase(r, domain::id::ToJson(p.Versions), domain::id::ToJson(loaded.Versions), "SUT versions");
      if (!onBase.Ok()) return onBase;
      p.Versions = *versions;
      return base::Success();
    });
    if (!saved.Ok()) return ProjectListSaveFailure(kVariantsTitle, "SUT versions", saved.Err(), r);
    // The callback has run by now, so the map can be moved instead of copied.
    loaded.Versions = std::move(*versions);
    w.WriteHeader(http::kStatusOK);
    return Answered();
  };
}

}  // namespace vnx::web::handler::json
