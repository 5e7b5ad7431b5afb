#pragma once

// The template data map: the named values a page handler hands to the page
// templates. Every map starts with the product version and the site-wide
// settings; WithUserInformation adds who is asking; the handler adds the
// values of its page:
//
//   context::Context data = context::New();
//   data.WithUserInformation(r).With("Projects", projects);
//   handler::PrintTmpl(data, page, w, r);
//
// The key names are a contract with the template files:
//
//   "version"             the product version text                  New
//   "SystemSettings"      the process-wide settings record          New
//   "SignedIn"            a user is signed in                       WithUserInformation
//   "User"                the signed-in user, or an empty reference WithUserInformation
//   "Member"              the user is a member of the request's project
//   "ProjectPermissions"  the user's permissions in that project (all false without one)
//
// A key occurs at most once: adding it again is a fault of the handler,
// which is logged and aborts the request (the crash answer, 500). A map
// belongs to the one request that made it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/http/request.h"
#include "platform/template/value.h"
#include "web/context/records.h"

namespace vnx::web::context {

namespace tmpl = vnx::platform::tmpl;

inline constexpr std::string_view kVersionKey = "version";
inline constexpr std::string_view kSystemSettingsKey = "SystemSettings";
inline constexpr std::string_view kSignedInKey = "SignedIn";
inline constexpr std::string_view kUserKey = "User";
inline constexpr std::string_view kMemberKey = "Member";
inline constexpr std::string_view kProjectPermissionsKey = "ProjectPermissions";

namespace detail {
template <class T>
struct isOptional : std::false_type {};
template <class T>
struct isOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

class Context {
 public:
  // An empty map; pages start from New() instead.
  Context() = default;

  // Adds the value under the key. A value that is no value at all (a null
  // tmpl::Value, nullptr, an empty optional) adds nothing; an empty record
  // reference (a null shared_ptr) is a value and is added. A key already in
  // the map is logged and aborts the request; it is never overwritten.
  Context& With(std::string_view key, tmpl::Value value);
  // nullptr itself, and nothing else: a literal 0 is a null pointer
  // constant too, and a plain std::nullptr_t parameter would take it as
  // "no value" instead of the number.
  template <class T>
  requires std::is_null_pointer_v<T> Context& With(std::string_view key, T) { return With(key, tmpl::Value()); }
  // A record, list or map, converted without copying what it points into.
  template <class T>
  Context& With(std::string_view key, std::shared_ptr<T> value) {
    using E = std::remove_const_t<T>;
    return Put(key, tmpl::ValueOf(std::shared_ptr<const E>(std::move(value))));
  }
  // Anything else convertible into a template value: scalars and texts
  // directly, records and containers as a shared copy.
  template <class T>
  requires(!std::is_convertible_v<T, tmpl::Value> &&
           !detail::isOptional<std::remove_cvref_t<T>>::value) Context& With(std::string_view key, T&& value) {
    using E = std::remove_cvref_t<T>;
    return Put(key, tmpl::ValueOf(std::make_shared<const E>(std::forward<T>(value))));
  }
  template <class T>
  Context& With(std::string_view key, std::optional<T> value) {
    if (!value) return *this;
    return With(key, std::move(*value));
  }

  // Adds "SignedIn", "User", "Member" and "ProjectPermissions" from what the
  // middleware attached to the request ("user", "project"). A request that
  // carries no "user" at all is logged and counts as anonymous: only
  // "SignedIn" (false) is added then.
  Context& WithUserInformation(const platform::http::Request& r);

  bool Has(std::string_view key) const { return values_->find(key) != values_->end(); }
  // The value under the key, or nullptr.
  const tmpl::Value* Get(std::string_view key) const;
  std::size_t Size() const { return values_->size(); }
  const tmpl::Map& Values() const { return *values_; }

  // The map as the data of a template: shares the values, copies nothing.
  tmpl::Value Data() const { return tmpl::Value(std::shared_ptr<const tmpl::Map>(values_)); }

 private:
  Context& Put(std::string_view key, tmpl::Value value);

  std::shared_ptr<tmpl::Map> values_ = std::make_shared<tmpl::Map>();
};

// A new map holding "version" and "SystemSettings" (the settings record
// current now, shared, not copied; when none is current yet, an empty
// record is made current first).
Context New();

// The text of the log line and of the abort for a key added twice.
std::string DuplicateKeyText(std::string_view key, const tmpl::Value& old, const tmpl::Value& added);

}  // namespace vnx::web::context
