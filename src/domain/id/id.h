#pragma once

// The identifiers of the system: an actor (user or group), a project of an
// actor, a test (case or sequence) of a project, a version of a test and an
// execution protocol of a version. Each longer identifier holds the shorter
// one as its first part and forwards its accessors.
//
// An actor, a project and a test can check whether they may be created as
// a new name (`Validate`), asking a store whether they exist through a
// one-operation checker interface; the name rules and their 400 answers
// live here. Versions and protocols are numbered by the system, never
// named by a user, so nothing checks theirs.
//
// `TestVersionID` and `ProtocolID` have a text form (parts joined by "?") and
// a JSON form (an object of strings, keys in byte order).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/json.h"
#include "platform/base/fields.h"
#include "platform/base/result.h"

namespace vnx::domain::id {

namespace base = vnx::platform::base;
using Json = base::Json;

// The two kinds of test. Cases and sequences share their identifiers, their
// name rules and most of their store; the kind says which of the two a
// test, a row id or an answer is about.
enum class TestKind { Case, Sequence };

// The kind as the answers and the log name it.
constexpr std::string_view TestKindName(TestKind kind) {
  return kind == TestKind::Case ? "test case" : "test sequence";
}

class ActorID;
class ProjectID;
class TestID;
class TestVersionID;
class ProtocolID;

// Existence checkers, implemented by the stores.
class ActorExistenceChecker {
 public:
  virtual ~ActorExistenceChecker() = default;
  virtual base::Result<bool> Exists(const ActorID& id) const = 0;
};
class ProjectExistenceChecker {
 public:
  virtual ~ProjectExistenceChecker() = default;
  virtual base::Result<bool> Exists(const ProjectID& id) const = 0;
};
class TestExistenceChecker {
 public:
  virtual ~TestExistenceChecker() = default;
  virtual base::Result<bool> Exists(const TestID& id) const = 0;
};

// The name of a user or of a group (one name space for both).
class ActorID {
 public:
  ActorID() = default;
  explicit ActorID(std::string name) : name_(std::move(name)) {}

  const std::string& Actor() const { return name_; }

  // Whether a new group of this name may be created.
  base::Result<void> Validate(const ActorExistenceChecker& checker,
                              std::source_location caller = std::source_location::current()) const;

  // "%v" and "%+v" of the identifier: the bare name.
  const std::string& String() const { return name_; }
  const std::string& FieldString() const { return name_; }

  friend auto operator<=>(const ActorID&, const ActorID&) = default;

 private:
  std::string name_;
};

// A project of an owner.
class ProjectID {
 public:
  ProjectID() = default;

  const ActorID& GetActorID() const { return owner_; }
  const std::string& Actor() const { return owner_.Actor(); }
  const std::string& Owner() const { return owner_.Actor(); }
  const std::string& Project() const { return project_; }

  // Whether a new project of this name may be created for its owner.
  base::Result<void> Validate(const ProjectExistenceChecker& checker,
                              std::source_location caller = std::source_location::current()) const;

  std::string String() const;       // {alice demo}
  std::string FieldString() const;  // {ActorID:alice project:demo}

  friend auto operator<=>(const ProjectID&, const ProjectID&) = default;

 private:
  friend ProjectID NewProjectID(ActorID owner, std::string name);
  friend class TestVersionID;
  friend class ProtocolID;

  ActorID owner_;
  std::string project_;
};

// A test case or test sequence of a project.
class TestID {
 public:
  TestID() = default;

  const ProjectID& GetProjectID() const { return project_; }
  const ActorID& GetActorID() const { return project_.GetActorID(); }
  const std::string& Actor() const { return project_.Actor(); }
  const std::string& Owner() const { return project_.Owner(); }
  const std::string& Project() const { return project_.Project(); }
  const std::string& Test() const { return test_; }
  bool IsCase() const { return isCase_; }
  TestKind Kind() const { return isCase_ ? TestKind::Case : TestKind::Sequence; }

  // Whether a new (or renamed, or duplicated) test of this name may be
  // created; the checker is the store of the test's kind. The name rules of
  // validateName apply, and the name must not be reserved
  // (IsReservedTestName).
  base::Result<void> Validate(const TestExistenceChecker& checker,
                              std::source_location caller = std::source_location::current()) const;

  std::string String() const;       // {{alice demo} Login true}
  std::string FieldString() const;  // {ProjectID:{ActorID:alice project:demo} test:Login isCase:true}

  friend auto operator<=>(const TestID&, const TestID&) = default;

 private:
  friend TestID NewTestID(ProjectID project, std::string name, TestKind kind);
  friend class TestVersionID;
  friend class ProtocolID;

  ProjectID project_;
  std::string test_;
  bool isCase_ = false;
};

// A version (from 1) of a test.
class TestVersionID {
 public:
  TestVersionID() = default;

  const TestID& GetTestID() const { return test_; }
  const ProjectID& GetProjectID() const { return test_.GetProjectID(); }
  const ActorID& GetActorID() const { return test_.GetActorID(); }
  const std::string& Actor() const { return test_.Actor(); }
  const std::string& Owner() const { return test_.Owner(); }
  const std::string& Project() const { return test_.Project(); }
  const std::string& Test() const { return test_.Test(); }
  bool IsCase() const { return test_.IsCase(); }
  TestKind Kind() const { return test_.Kind(); }
  int32_t TestVersion() const { return testVersion_; }

  // Text form: owner?project?test?isCase?version.
  std::string EncodeText() const;
  // Sets this identifier from the text form; see fromStrings for what is
  // set when the text is refused.
  base::Result<void> DecodeText(std::string_view text);
  // JSON form: {"Owner","Project","Test","TestVersion","isCase"}, all strings.
  std::string EncodeJson() const;
  base::Result<void> DecodeJson(std::string_view json);

  std::string String() const;
  std::string FieldString() const;

  friend auto operator<=>(const TestVersionID&, const TestVersionID&) = default;

 private:
  friend TestVersionID NewTestVersionID(TestID test, int32_t version);
  friend class ProtocolID;
  friend base::Result<void> FromJson(const Json& json, TestVersionID& id);

  std::vector<std::string> toStrings() const;
  base::Result<void> fromStrings(const std::vector<std::string>& parts);

  TestID test_;
  int32_t testVersion_ = 0;
};

// An execution protocol (from 1) of a test version.
class ProtocolID {
 public:
  ProtocolID() = default;
  ProtocolID(TestVersionID testVersion, int32_t protocol) : Protocol(protocol), testVersion_(std::move(testVersion)) {}

  int32_t Protocol = 0;

  const TestVersionID& GetTestVersionID() const { return testVersion_; }
  const TestID& GetTestID() const { return testVersion_.GetTestID(); }
  const ProjectID& GetProjectID() const { return testVersion_.GetProjectID(); }
  const ActorID& GetActorID() const { return testVersion_.GetActorID(); }
  const std::string& Actor() const { return testVersion_.Actor(); }
  const std::string& Owner() const { return testVersion_.Owner(); }
  const std::string& Project() const { return testVersion_.Project(); }
  const std::string& Test() const { return testVersion_.Test(); }
  bool IsCase() const { return testVersion_.IsCase(); }
  TestKind Kind() const { return testVersion_.Kind(); }
  int32_t TestVersion() const { return testVersion_.TestVersion(); }

  // Text form: owner?project?test?isCase?version?protocol.
  std::string EncodeText() const;
  base::Result<void> DecodeText(std::string_view text);
  // JSON form: the version's keys and "Protocol", all strings.
  std::string EncodeJson() const;
  base::Result<void> DecodeJson(std::string_view json);

  std::string String() const;
  std::string FieldString() const;

  friend bool operator==(const ProtocolID& a, const ProtocolID& b) {
    return a.testVersion_ == b.testVersion_ && a.Protocol == b.Protocol;
  }
  friend std::strong_ordering operator<=>(const ProtocolID& a, const ProtocolID& b) {
    if (auto c = a.testVersion_ <=> b.testVersion_; c != 0) return c;
    return a.Protocol <=> b.Protocol;
  }

 private:
  friend base::Result<void> FromJson(const Json& json, ProtocolID& id);

  std::vector<std::string> toStrings() const;
  base::Result<void> fromStrings(const std::vector<std::string>& parts);

  TestVersionID testVersion_;
};

// The identifier of the named project of the owner; the name is taken as given.
ProjectID NewProjectID(ActorID owner, std::string name);
// The identifier of the test of that kind and name.
TestID NewTestID(ProjectID project, std::string name, TestKind kind);
// The identifier of that version of the test; the number is not checked.
TestVersionID NewTestVersionID(TestID test, int32_t version);

// The refusal of a name that is taken ("Invalid name", "The given name
// already exists."), as Validate gives it; the stores give it too when a
// creation finds the name taken by the time it writes.
base::Error AlreadyExists(const ActorID& id, std::source_location caller = std::source_location::current());
base::Error AlreadyExists(const ProjectID& id, std::source_location caller = std::source_location::current());
base::Error AlreadyExists(const TestID& id, std::source_location caller = std::source_location::current());

// The longest name, in bytes, that any named thing may bear.
inline constexpr std::size_t kMaxNameBytes = 255;

// The name rules for new actors (groups, and accounts made by the
// operator's tool), projects and tests: at least four bytes, and none of
// "/", "\", "?", "#" (tested in this order); then those of validateNameText.
base::Result<void> validateName(std::string_view name, std::source_location caller = std::source_location::current());

// The name rules for new user accounts: not empty, not "." or ".." (a path
// cleaner would remove such a segment), none of "/", "\", "?", "#"; then
// those of validateNameText. Shorter names than validateName allows are
// accepted, as they always were for users.
base::Result<void> validateUserName(std::string_view name,
                                    std::source_location caller = std::source_location::current());

// The rules every new name obeys, of every kind: users, groups, projects,
// cases, sequences, labels, SUT versions and variants, roles. Refused as
// "Invalid name", the first broken rule in this order:
// - at most kMaxNameBytes bytes;
// - valid UTF-8, and no U+FFFD: the web side puts that in place of bytes
//   that are no UTF-8, so it stands for them here;
// - no control character (U+0000-U+001F, U+007F-U+009F), which no header,
//   path or page line carries faithfully;
// - no default-ignorable code point (Unicode's Default_Ignorable_Code_Point:
//   the zero-width characters and joiners, the direction marks and
//   embeddings, the soft hyphen, the Hangul fillers, the variation
//   selectors, the tags, ...): they show as nothing, so they make one name
//   look like another, or reorder what a page shows around it. The
//   zero-width non-joiner and joiner are allowed where Unicode's rules for
//   identifiers allow them (base::JoinerAllowed: after a virama, between
//   joining letters, inside an emoji sequence), since words and emoji need
//   them there.
// Letter case and look-alike letters are not compared: names are told
// apart byte for byte, and the stored names rely on that. The callers give
// names in their stored form (base::NormalName: NFC, space-like characters
// as plain spaces), so that names that differ only in how they were
// encoded are one name.
base::Result<void> validateNameText(std::string_view name,
                                    std::source_location caller = std::source_location::current());

// Whether the name is one of the fixed pages beside the tests of a project
// (…/testcases/json, …/testcases/print, …/testsequences/info, …), which
// take that path segment before any test of that kind: a test of such a
// name could never be opened. TestID::Validate refuses them.
bool IsReservedTestName(std::string_view name, TestKind kind);

// The names that the first segment of a site path means to the site itself
// (its own pages, such as "explore", "static" or "settings"): a user or
// group of such a name could never be reached at /<name>/<project>. The
// web side knows them from its route table.
class ReservedNames {
 public:
  virtual ~ReservedNames() = default;
  virtual bool Reserved(std::string_view name) const = 0;
};

// Refuses the name of a new user or group that is reserved ("Invalid name").
base::Result<void> refuseReservedName(std::string_view name, const ReservedNames& reserved,
                                      std::source_location caller = std::source_location::current());

// JSON forms inside records: an ActorID is a string; a ProjectID and a
// TestID are {"ActorID": owner}, since their other parts are private.
inline const std::string& JsonTextOf(const ActorID& id) { return id.Actor(); }
Json ToJson(const ActorID& id);
Json ToJson(const ProjectID& id);
Json ToJson(const TestID& id);
constexpr auto FieldsOf(const ProjectID&) { return base::Fields{base::Field{"ActorID", &ProjectID::Owner}}; }
constexpr auto FieldsOf(const TestID&) { return base::Fields{base::Field{"ActorID", &TestID::Owner}}; }

// The parts of the JSON forms of TestVersionID and ProtocolID, which are
// objects of texts: the numbers in decimal digits, the kind "true" for a
// case and "false" for a sequence.
std::string IsCaseText(const TestVersionID& id);
std::string TestVersionText(const TestVersionID& id);
std::string IsCaseText(const ProtocolID& id);
std::string TestVersionText(const ProtocolID& id);
std::string ProtocolText(const ProtocolID& id);

// {"Owner","Project","Test","TestVersion","isCase"}, in byte order.
constexpr auto FieldsOf(const TestVersionID&) {
  using base::Field;
  using V = TestVersionID;
  return base::Fields{Field{"Owner", &V::Owner}, Field{"Project", &V::Project}, Field{"Test", &V::Test},
                      Field{"TestVersion", static_cast<std::string (*)(const V&)>(&TestVersionText)},
                      Field{"isCase", static_cast<std::string (*)(const V&)>(&IsCaseText)}};
}
// The same with "Protocol", in byte order.
constexpr auto FieldsOf(const ProtocolID&) {
  using base::Field;
  using P = ProtocolID;
  return base::Fields{Field{"Owner", &P::Owner},
                      Field{"Project", &P::Project},
                      Field{"Protocol", &ProtocolText},
                      Field{"Test", &P::Test},
                      Field{"TestVersion", static_cast<std::string (*)(const P&)>(&TestVersionText)},
                      Field{"isCase", static_cast<std::string (*)(const P&)>(&IsCaseText)}};
}
Json ToJson(const TestVersionID& id);
Json ToJson(const ProtocolID& id);
// Reading sets only what the JSON form carries; null changes nothing.
base::Result<void> FromJson(const Json& json, ActorID& id);
base::Result<void> FromJson(const Json& json, ProjectID& id);
base::Result<void> FromJson(const Json& json, TestID& id);
base::Result<void> FromJson(const Json& json, TestVersionID& id);
base::Result<void> FromJson(const Json& json, ProtocolID& id);

}  // namespace vnx::domain::id

template <>
struct std::hash<vnx::domain::id::ActorID> {
  std::size_t operator()(const vnx::domain::id::ActorID& id) const noexcept {
    return std::hash<std::string>{}(id.Actor());
  }
};
template <>
struct std::hash<vnx::domain::id::ProjectID> {
  std::size_t operator()(const vnx::domain::id::ProjectID& id) const noexcept {
    std::size_t h = std::hash<std::string>{}(id.Owner());
    return h ^ (std::hash<std::string>{}(id.Project()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
template <>
struct std::hash<vnx::domain::id::TestID> {
  std::size_t operator()(const vnx::domain::id::TestID& id) const noexcept {
    std::size_t h = std::hash<vnx::domain::id::ProjectID>{}(id.GetProjectID());
    h ^= std::hash<std::string>{}(id.Test()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ (id.IsCase() ? 0x51ed270b27ULL : 0);
  }
};
