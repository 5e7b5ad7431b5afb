/*
 * Builds, checks, prints and serializes the nested identifiers, from an actor down to a protocol
 * of a test version. A new name goes through Validate, which asks the store whether the identifier
 * is taken, then applies the name rules and returns the first refusal. Text and JSON forms of
 * versions and protocols are both decoded into one list of strings that fromStrings reads by
 * position, so toStrings and the key lists in FromJson must keep the same order. Decoding writes
 * into the existing object, and a refused list can leave it partly changed.
 */
#include "domain/id/id.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "domain/id/bad_request.h"
#include "domain/id/json_fields.h"
#include "platform/base/strconv.h"
#include "platform/base/text.h"
#include "platform/base/unicode.h"

namespace vnx::domain::id {

namespace {

constexpr const char* kInvalidName = "Invalid name";

// The full identifier goes only into the last text, which speaks about the client; the text
// addressed to the client does not repeat it.
base::Error alreadyExistsErr(const std::string& id, std::source_location caller) {
  return BadRequest(kInvalidName, "The given name already exists.",
                    "The name, send by the client, already exists. ID: " + id, caller);
}

base::Error briefName(std::source_location caller) {
  return BadRequest(kInvalidName, "The name should contain at least four characters.",
                    "The name, send by the client, was to short.", caller);
}

base::Error forbiddenChar(char c, std::source_location caller) {
  // The character becomes a string first, because adding a char to a string literal would move the
  // pointer instead of appending.
  const std::string ch(1, c);
  return BadRequest(
      kInvalidName,
      "The given name contains the forbidden character '" + ch + "'. Please remove or replace this character",
      "The name, send by the client, contained forbidden char ('" + ch + "').", caller);
}

base::Error longName(std::source_location caller) {
  return BadRequest(
      kInvalidName,
      "The given name is longer than " + std::to_string(kMaxNameBytes) + " bytes. Please choose a shorter name",
      "The name, send by the client, was longer than " + std::to_string(kMaxNameBytes) + " bytes.", caller);
}

base::Error unreadableName(std::source_location caller) {
  return BadRequest(kInvalidName,
                    "The given name holds characters that could not be read (it is no valid UTF-8 text). Please "
                    "type the name again",
                    "The name, send by the client, was no valid UTF-8 text.", caller);
}

base::Error controlCharacter(std::source_location caller) {
  return BadRequest(kInvalidName,
                    "The given name contains a control character (such as a line break or a tab). Please remove it",
                    "The name, send by the client, contained a control character.", caller);
}

base::Error invisibleCharacter(char32_t rune, std::source_location caller) {
  // Pads to at least four hex digits and lets longer values grow: 0xAD gives U+00AD, 0xE0001 gives
  // U+E0001. The cast hands fmt a plain integer to format as hex.
  const std::string code = fmt::format("U+{:04X}", static_cast<uint32_t>(rune));
  return BadRequest(kInvalidName,
                    "The given name contains an invisible character (" + code +
                        "), which makes it look like another name or changes the direction of the text around it. "
                        "Please remove it",
                    "The name, send by the client, contained the invisible character " + code + ".", caller);
}

base::Error emptyUserName(std::source_location caller) {
  return BadRequest(kInvalidName, "The user name must not be empty.", "The user name, send by the client, was empty.",
                    caller);
}

base::Error dotUserName(std::source_location caller) {
  return BadRequest(kInvalidName, "The user name cannot be \".\" or \"..\". Please choose another name",
                    "The user name, send by the client, was a dot segment.", caller);
}

base::Error reservedName(std::string_view name, std::source_location caller) {
  return BadRequest(kInvalidName,
                    "The name \"" + std::string(name) +
                        "\" is used by the pages of this site and cannot name a user or group. Please choose another "
                        "name",
                    "The name, send by the client, is a path segment of the site's own pages: " + std::string(name),
                    caller);
}

// Covers U+0000-U+001F, then DEL together with U+0080-U+009F. char32_t is unsigned, so the first
// test needs no lower bound. The plain space, 0x20, is not a control character here.
bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7F && r <= 0x9F); }

// Unicode's Default_Ignorable_Code_Point property (DerivedCoreProperties):
// the code points that text shows as nothing at all unless it supports
// them, such as the joiners, the direction marks, the soft hyphen, the
// Hangul fillers, the variation selectors and the tags. Any of them makes
// a name look exactly like another one, or reorder what a page shows
// around it. The property covers reserved code points of its blocks too.
constexpr std::pair<char32_t, char32_t> kDefaultIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isDefaultIgnorable(char32_t r) {
  // The ranges are sorted: the first whose end is not below r holds it, if any.
  const auto* it = std::lower_bound(std::begin(kDefaultIgnorable), std::end(kDefaultIgnorable), r,
                                    [](const auto& range, char32_t c) { return range.second < c; });
  // The search looks only at range ends, so the start must still be checked. U+200C lands on
  // 200B-200F and is inside; U+2010 lands on 202A-202E, whose start is above it, so it is not
  // ignorable.
  return it != std::end(kDefaultIgnorable) && it->first <= r;
}

// Asks the checker, then applies the name rules to `name`.
template <class Checker, class ID>
base::Result<void> validateNew(const Checker& checker, const ID& id, std::string_view name,
                               std::source_location caller) {
  // The store is asked before the name is looked at, so a taken name is reported as taken even if
  // it also breaks a name rule. A failed lookup is passed on as it is and never counts as "does
  // not exist".
  auto exists = checker.Exists(id);
  if (!exists.Ok()) return std::move(exists).Err();
  if (*exists) return alreadyExistsErr(id.FieldString(), caller);
  return validateName(name, caller);
}

// Reads a boolean the way form values and identifier parts are read.
base::Result<bool> parseBool(std::string_view text) { return base::ParseBool(text); }

// Reads a base-10 32-bit integer with an optional sign; on failure `out` is
// left at what the parser reached: 0 for no number, the nearest limit for a
// number out of range.
base::Result<void> parseInt32(std::string_view text, int32_t& out) {
  auto n = base::ParseInt(text, 10, 32);
  if (!n.Ok()) {
    // Only a NumError carries the value the parser reached. With any other error `out` becomes 0,
    // so the caller's old number does not survive a failed read.
    const auto* detail = n.Err().As<base::NumError>();
    out = detail ? static_cast<int32_t>(detail->int_value) : 0;
    return std::move(n).Err();
  }
  // The parser was asked for 32 bits, so the narrowing cast loses nothing.
  out = static_cast<int32_t>(*n);
  return base::Success();
}

// The object of strings of a JSON form, read into exactly the wanted keys
// (missing or null: empty text).
base::Result<std::vector<std::string>> readStringObject(const Json& json,
                                                        std::initializer_list<std::string_view> keys) {
  if (!json.is_null() && !json.is_object()) {
    return base::Errorf("json: cannot read {} into an object of strings", JsonKind(json));
  }
  if (json.is_object()) {
    // Every value is checked, including those under keys nobody asked for: one number under an
    // unknown key refuses the whole object. Numbers and booleans must therefore arrive as text,
    // such as "3" or "true".
    for (const auto& [key, value] : json.items()) {
      if (!value.is_null() && !value.is_string()) {
        return base::Errorf("json: cannot read {} into the text of key {}", JsonKind(value), base::Quote(key));
      }
    }
  }
  std::vector<std::string> parts;
  parts.reserve(keys.size());
  for (std::string_view key : keys) {
    std::string part;
    if (json.is_object()) {
      // A null value passed the check above but is no string, so its part stays empty, just like
      // that of a missing key.
      if (auto it = json.find(key); it != json.end() && it->is_string()) part = it->get<std::string>();
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

// A friend of ProjectID, since its parts are private and it has no constructor taking them.
// Nothing is validated here; a new name has to go through Validate separately.
ProjectID NewProjectID(ActorID owner, std::string name) {
  ProjectID id;
  id.owner_ = std::move(owner);
  id.project_ = std::move(name);
  return id;
}

TestID NewTestID(ProjectID project, std::string name, TestKind kind) {
  TestID id;
  id.project_ = std::move(project);
  id.test_ = std::move(name);
  // The kind is stored as a flag, and TestID::Kind turns it back into the enum.
  id.isCase_ = kind == TestKind::Case;
  return id;
}

TestVersionID NewTestVersionID(TestID test, int32_t version) {
  TestVersionID id;
  id.test_ = std::move(test);
  id.testVersion_ = version;
  return id;
}

base::Error AlreadyExists(const ActorID& id, std::source_location caller) {
  return alreadyExistsErr(id.FieldString(), caller);
}
base::Error AlreadyExists(const ProjectID& id, std::source_location caller) {
  return alreadyExistsErr(id.FieldString(), caller);
}
base::Error AlreadyExists(const TestID& id, std::source_location caller) {
  return alreadyExistsErr(id.FieldString(), caller);
}

base::Result<void> validateName(std::string_view name, std::source_location caller) {
  // The size counts bytes, not letters: two letters of two bytes each in UTF-8 meet the minimum.
  if (name.size() < 4) return briefName(caller);
  // Searching bytes is enough, because in UTF-8 an ASCII byte never occurs inside a longer
  // sequence. The loop order decides which character is reported, not the position in the name:
  // "a?b/c" is refused for '/'.
  for (char c : {'/', '\\', '?', '#'}) {
    if (name.find(c) != std::string_view::npos) return forbiddenChar(c, caller);
  }
  return validateNameText(name, caller);
}

base::Result<void> validateUserName(std::string_view name, std::source_location caller) {
  if (name.empty()) return emptyUserName(caller);
  // Only the exact names are refused; "..." or ".a" pass this test.
  if (name == "." || name == "..") return dotUserName(caller);
  for (char c : {'/', '\\', '?', '#'}) {
    if (name.find(c) != std::string_view::npos) return forbiddenChar(c, caller);
  }
  return validateNameText(name, caller);
}

base::Result<void> refuseReservedName(std::string_view name, const ReservedNames& reserved,
                                      std::source_location caller) {
  // What counts as a match is left to the ReservedNames implementation. The Validate methods do
  // not make this check, so it has to be called as a step of its own.
  if (reserved.Reserved(name)) return reservedName(name, caller);
  return base::Success();
}

base::Result<void> validateNameText(std::string_view name, std::source_location caller) {
  // Names become path segments, folder names and page titles: a bounded
  // length keeps them within what file systems and browsers take, and
  // undecodable bytes would reach pages labelled UTF-8. U+FFFD is what the
  // web side puts in place of such bytes, so it stands for them here.
  if (name.size() > kMaxNameBytes) return longName(caller);
  // The decoder gives U+FFFD for an invalid byte and for the rune itself.
  for (std::string_view rest = name; !rest.empty();) {
    // This pass covers the whole name before another character rule runs, so a name with a tab
    // first and a broken byte later is refused as unreadable, not for its tab.
    base::DecodedRune r = base::DecodeRune(rest);
    if (r.rune == base::kRuneError) return unreadableName(caller);
    rest.remove_prefix(static_cast<std::size_t>(r.size));
  }
  // The runes are collected because JoinerAllowed judges a joiner by its neighbours on both sides.
  // Each rune takes at least one byte, so the byte length is enough room to reserve.
  std::u32string runes;
  runes.reserve(name.size());
  for (std::string_view rest = name; !rest.empty();) {
    base::DecodedRune r = base::DecodeRune(rest);
    runes.push_back(static_cast<char32_t>(r.rune));
    rest.remove_prefix(static_cast<std::size_t>(r.size));
  }
  for (std::size_t i = 0; i < runes.size(); ++i) {
    const char32_t rune = runes[i];
    if (isControl(rune)) return controlCharacter(caller);
    // The zero-width non-joiner and joiner are part of words in Persian,
    // the Indic scripts and others, and of emoji sequences: allowed where
    // Unicode's rules for identifiers allow them, invisible elsewhere.
    if ((rune == 0x200C || rune == 0x200D) && base::JoinerAllowed(runes, i)) continue;
    // A joiner that was not allowed above arrives here too and is refused, since U+200C and U+200D
    // lie within the range 200B-200F.
    if (isDefaultIgnorable(rune)) return invisibleCharacter(rune, caller);
  }
  return base::Success();
}

// --- Validate ---

base::Result<void> ActorID::Validate(const ActorExistenceChecker& checker, std::source_location caller) const {
  // This applies the group rules, with their minimum of four bytes; user accounts have looser
  // rules in validateUserName.
  return validateNew(checker, *this, name_, caller);
}

base::Result<void> ProjectID::Validate(const ProjectExistenceChecker& checker, std::source_location caller) const {
  return validateNew(checker, *this, project_, caller);
}

namespace {

// The refusal of a name that IsReservedTestName holds.
base::Error reservedTestName(std::string_view name, TestKind testKind, std::source_location caller) {
  // The messages add an "s" to this text for the plural, as in "test cases", so TestKindName must
  // return a singular that takes one.
  const std::string kind(TestKindName(testKind));
  return BadRequest(
      kInvalidName,
      "The name \"" + std::string(name) + "\" is reserved: a page of the " + kind +
          "s of every project has this address, so a " + kind +
          " of this name could not be opened. Please choose another name",
      "The name, send by the client, is reserved for a page beside the " + kind + "s: " + std::string(name), caller);
}

}  // namespace

// Compares whole names byte for byte, so "New" is not reserved while "new" is. The kind matters:
// "info" is refused for a sequence but allowed for a case. A new page route beside the tests needs
// its segment added to the matching list.
bool IsReservedTestName(std::string_view name, TestKind kind) {
  // The fixed routes of the route table below /:container/:project/testcases/
  // and /testsequences/ (and /protocols/testcases/ and /testsequences/,
  // which have "print").
  static constexpr std::string_view kCasePages[] = {"json", "new", "print", "save"};
  static constexpr std::string_view kSequencePages[] = {"info", "json", "new", "print", "save"};
  if (kind == TestKind::Case)
    return std::find(std::begin(kCasePages), std::end(kCasePages), name) != std::end(kCasePages);
  return std::find(std::begin(kSequencePages), std::end(kSequencePages), name) != std::end(kSequencePages);
}

base::Result<void> TestID::Validate(const TestExistenceChecker& checker, std::source_location caller) const {
  // The reserved names come last, so a name such as "new" is already refused as too short, while
  // "json" or "save" gets through to the next check.
  if (auto valid = validateNew(checker, *this, test_, caller); !valid.Ok()) return valid;
  if (IsReservedTestName(test_, Kind())) return reservedTestName(test_, Kind(), caller);
  return base::Success();
}

// --- printing ---

std::string ProjectID::String() const { return fmt::format("{{{} {}}}", owner_.Actor(), project_); }
std::string ProjectID::FieldString() const {
  // Doubled braces print as single ones in fmt, so only the inner pairs are filled in.
  return fmt::format("{{ActorID:{} project:{}}}", owner_.Actor(), project_);
}

std::string TestID::String() const { return fmt::format("{{{} {} {}}}", project_.String(), test_, isCase_); }
std::string TestID::FieldString() const {
  return fmt::format("{{ProjectID:{} test:{} isCase:{}}}", project_.FieldString(), test_, isCase_);
}

// Each level wraps the printed form of the one before, for example {{{alice demo} Login true} 3}.
std::string TestVersionID::String() const { return fmt::format("{{{} {}}}", test_.String(), testVersion_); }
std::string TestVersionID::FieldString() const {
  return fmt::format("{{TestID:{} testVersion:{}}}", test_.FieldString(), testVersion_);
}

std::string ProtocolID::String() const { return fmt::format("{{{} {}}}", testVersion_.String(), Protocol); }
std::string ProtocolID::FieldString() const {
  return fmt::format("{{TestVersionID:{} Protocol:{}}}", testVersion_.FieldString(), Protocol);
}

// --- list form ---

std::vector<std::string> TestVersionID::toStrings() const {
  // The positions here are the ones fromStrings reads, and "true" or "false" must stay spellings
  // that parseBool accepts.
  return {Owner(), Project(), Test(), test_.isCase_ ? "true" : "false", std::to_string(testVersion_)};
}

// Too few parts change nothing. After that, fields are set as they are read: if the fourth part is
// no boolean, owner, project and test are already new, the kind is a sequence and the version
// keeps its old number. Extra parts are ignored, which lets ProtocolID pass its own six.
base::Result<void> TestVersionID::fromStrings(const std::vector<std::string>& parts) {
  if (parts.size() < 5) {
    return base::Errorf("a test version identifier needs 5 parts, got {}", parts.size());
  }
  test_.project_.owner_ = ActorID(parts[0]);
  test_.project_.project_ = parts[1];
  test_.test_ = parts[2];
  auto isCase = parseBool(parts[3]);
  if (!isCase.Ok()) {
    test_.isCase_ = false;
    return std::move(isCase).Err();
  }
  test_.isCase_ = *isCase;
  // The version is written even when this fails: "99999999999" leaves 2147483647 and returns the
  // error.
  return parseInt32(parts[4], testVersion_);
}

std::vector<std::string> ProtocolID::toStrings() const {
  auto parts = testVersion_.toStrings();
  parts.push_back(std::to_string(Protocol));
  return parts;
}

base::Result<void> ProtocolID::fromStrings(const std::vector<std::string>& parts) {
  // Checking all six parts first keeps a list of five from changing the version before it is
  // refused.
  if (parts.size() < 6) return base::Errorf("a protocol identifier needs 6 parts, got {}", parts.size());
  // If the version part is refused, Protocol keeps its old number.
  if (auto r = testVersion_.fromStrings(parts); !r.Ok()) return r;
  return parseInt32(parts[5], Protocol);
}

// --- text form ---

std::string TestVersionID::EncodeText() const { return base::Join(toStrings(), "?"); }
// The separator cannot occur in a name that passed the name rules, as they forbid "?".
// "alice?demo?Login?true?3" splits into five parts; a "?" inside a name would shift every part
// after it.
base::Result<void> TestVersionID::DecodeText(std::string_view text) { return fromStrings(base::Split(text, "?")); }
std::string ProtocolID::EncodeText() const { return base::Join(toStrings(), "?"); }
base::Result<void> ProtocolID::DecodeText(std::string_view text) { return fromStrings(base::Split(text, "?")); }

// --- JSON form ---

std::string IsCaseText(const TestVersionID& id) { return id.IsCase() ? "true" : "false"; }
std::string TestVersionText(const TestVersionID& id) { return std::to_string(id.TestVersion()); }
std::string IsCaseText(const ProtocolID& id) { return IsCaseText(id.GetTestVersionID()); }
std::string TestVersionText(const ProtocolID& id) { return TestVersionText(id.GetTestVersionID()); }
std::string ProtocolText(const ProtocolID& id) { return std::to_string(id.Protocol); }

// The keys and their order come from FieldsOf, not from toStrings.
Json ToJson(const TestVersionID& id) { return FieldsToJson(id); }
Json ToJson(const ProtocolID& id) { return FieldsToJson(id); }

base::Result<void> FromJson(const Json& json, TestVersionID& id) {
  // The keys stand in the order fromStrings expects, not in the byte order of the written JSON.
  // Reordering them would put values into the wrong fields.
  auto parts = readStringObject(json, {"Owner", "Project", "Test", "isCase", "TestVersion"});
  if (!parts.Ok()) return std::move(parts).Err();
  return id.fromStrings(*parts);
}

base::Result<void> FromJson(const Json& json, ProtocolID& id) {
  auto parts = readStringObject(json, {"Owner", "Project", "Test", "isCase", "TestVersion", "Protocol"});
  if (!parts.Ok()) return std::move(parts).Err();
  return id.fromStrings(*parts);
}

std::string TestVersionID::EncodeJson() const { return base::ToJsonText(ToJson(*this)); }
std::string ProtocolID::EncodeJson() const { return base::ToJsonText(ToJson(*this)); }

base::Result<void> TestVersionID::DecodeJson(std::string_view json) {
  auto parsed = base::ParseJson(json);
  // Text that is no JSON is refused before the identifier is touched.
  if (!parsed.Ok()) return std::move(parsed).Err();
  return FromJson(*parsed, *this);
}

base::Result<void> ProtocolID::DecodeJson(std::string_view json) {
  auto parsed = base::ParseJson(json);
  if (!parsed.Ok()) return std::move(parsed).Err();
  return FromJson(*parsed, *this);
}

Json ToJson(const ActorID& id) { return Json(id.Actor()); }

Json ToJson(const ProjectID& id) { return FieldsToJson(id); }

Json ToJson(const TestID& id) { return FieldsToJson(id); }

base::Result<void> FromJson(const Json& json, ActorID& id) {
  // Reading starts from a copy of the current name and assigns only on success, so a refused value
  // leaves the identifier as it was.
  std::string name = id.Actor();
  if (auto r = FromJson(json, name); !r.Ok()) return r;
  id = ActorID(std::move(name));
  return base::Success();
}

base::Result<void> FromJson(const Json& json, ProjectID& id) {
  if (auto r = ExpectObject(json, "a project identifier"); !r.Ok()) return r;
  ActorID owner = id.GetActorID();
  if (auto r = ReadField(json, "ActorID", owner); !r.Ok()) return r;
  // The JSON carries only the owner, so the project name is taken over from the identifier being
  // read into.
  id = NewProjectID(std::move(owner), id.Project());
  return base::Success();
}

base::Result<void> FromJson(const Json& json, TestID& id) {
  ProjectID project = id.GetProjectID();
  // Both forms hold just "ActorID", so the ProjectID overload reads it here. The names of project
  // and test and the kind stay those the identifier already had.
  if (auto r = FromJson(json, project); !r.Ok()) return r;
  id = NewTestID(std::move(project), id.Test(), id.Kind());
  return base::Success();
}

}  // namespace vnx::domain::id
