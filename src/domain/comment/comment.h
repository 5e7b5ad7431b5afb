#pragma once

// A comment on a test case or sequence, written against the version that
// was newest at the time. The first ten fields are the columns of the table
// "comment" (named in snake case); the last three are filled in for the
// pages by the comment store and are not stored.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/id/json_fields.h"
#include "domain/project/role.h"
#include "domain/user/user.h"
#include "platform/base/time.h"

namespace vnx::domain::comment {

namespace base = vnx::platform::base;

struct Comment {
  int64_t Id = 0;  // row id, generated on insert
  base::Time CreatedAt;
  base::Time UpdatedAt;
  std::optional<base::Time> DeletedAt;  // the deletion mark; marked comments are not read
  int64_t TestId = 0;                   // row id of the test case or sequence
  std::string AuthorId;                 // the author's user name
  std::string Text;
  int32_t TestVersionNr = 0;
  bool IsCase = false;
  bool IsEdit = false;

  std::optional<user::User> Author;
  std::optional<project::Role> AuthorRole;
  std::optional<user::User> Requester;

  friend bool operator==(const Comment&, const Comment&) = default;
};

id::Json ToJson(const Comment& c);
base::Result<void> FromJson(const id::Json& json, Comment& c);

}  // namespace vnx::domain::comment
