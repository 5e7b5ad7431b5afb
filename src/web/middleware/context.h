#pragma once

// The records attached to a request. The steps of the middleware chain load
// what the request's path names and attach it under these keys; handlers
// gather them with handler::GetContextEntities.
//
// Every record is attached as a std::shared_ptr to a copy loaded for this
// request, so all readers of the request share one record and a handler that
// changes it (new labels decoded into a case, say) changes what later
// readers of the same request see, and nothing beyond the request.
//
//   key                      value
//   "user"                   std::shared_ptr<user::User>, null when nobody is signed in
//   "container"              std::shared_ptr<user::User>, or std::shared_ptr<group::Group>
//   "project"                std::shared_ptr<project::Project>
//   "testcase"               std::shared_ptr<test::Case>
//   "testsequence" of the    std::shared_ptr<test::Sequence>
//     kind testSequenceKey
//   "protocol"               std::shared_ptr<test::CaseExecutionProtocol>, or
//                            std::shared_ptr<test::SequenceExecutionProtocol>
//
// A later value under the same key hides the earlier one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "domain/user/user.h"
#include "platform/http/request.h"

namespace vnx::web::middleware {

namespace http = vnx::platform::http;

inline constexpr std::string_view kUserKey = "user";
inline constexpr std::string_view kContainerKey = "container";
inline constexpr std::string_view kProjectKey = "project";
inline constexpr std::string_view kTestCaseKey = "testcase";
inline constexpr std::string_view kTestSequenceKey = "testsequence";
inline constexpr std::string_view kProtocolKey = "protocol";

// The key kind of the attached test sequence: it is found only under
// "testsequence" of this kind, never under the plain text key.
inline constexpr http::KeyKind testSequenceKey{"testsequence"};

namespace detail {
template <class T>
struct isSharedPtr : std::false_type {};
template <class T>
struct isSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace detail

// Attaches the record under the key, in place: the caller's request object
// itself shows it, and so does every later step and the handler.
template <class T>
void AddToContext(http::Request& r, std::string_view key, std::shared_ptr<T> value) {
  static_assert(!std::is_const_v<T>, "records are attached as std::shared_ptr<T> of a non-const T");
  r.SetValue(std::string(key), std::move(value));
}
template <class T>
void AddToContext(http::Request& r, const http::KeyKind& kind, std::string_view key, std::shared_ptr<T> value) {
  static_assert(!std::is_const_v<T>, "records are attached as std::shared_ptr<T> of a non-const T");
  r.SetValue(kind, std::string(key), std::move(value));
}
// A record given by value is attached as a new shared copy.
template <class T>
requires(!detail::isSharedPtr<std::remove_cvref_t<T>>::value) void AddToContext(http::Request& r, std::string_view key,
                                                                                T value) {
  AddToContext(r, key, std::make_shared<T>(std::move(value)));
}
template <class T>
requires(!detail::isSharedPtr<std::remove_cvref_t<T>>::value) void AddToContext(http::Request& r,
                                                                                const http::KeyKind& kind,
                                                                                std::string_view key, T value) {
  AddToContext(r, kind, key, std::make_shared<T>(std::move(value)));
}

// The record of type T attached under the key, or null when the key is
// absent or holds something else.
template <class T>
std::shared_ptr<T> FromContext(const http::Request& r, std::string_view key) {
  const std::shared_ptr<T>* value = r.Value<std::shared_ptr<T>>(key);
  return value == nullptr ? nullptr : *value;
}
template <class T>
std::shared_ptr<T> FromContext(const http::Request& r, const http::KeyKind& kind, std::string_view key) {
  const std::shared_ptr<T>* value = r.Value<std::shared_ptr<T>>(kind, key);
  return value == nullptr ? nullptr : *value;
}

// Attaches the signed-in user under "user", or a null user when nobody is
// signed in; the session step calls it for every request it lets through.
inline void AttachUser(http::Request& r, std::optional<domain::user::User> user) {
  AddToContext(r, kUserKey,
               user ? std::make_shared<domain::user::User>(std::move(*user)) : std::shared_ptr<domain::user::User>());
}

}  // namespace vnx::web::middleware
