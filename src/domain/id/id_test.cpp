/*
 * Pins down how names are checked and how identifiers become text and JSON and are read back. The
 * name tests run tables of NameCase rows through a validator and pass refusals to
 * ExpectInvalidName, which compares the client's answer and the logged text. The Validate tests
 * put a FakeChecker in place of a store, so a fixed list decides which identifiers exist. The
 * decoding tests also look at the target after a failure, because some failures leave it untouched
 * while others leave it partly written. Shop and NightlyRun build fresh values on every call, so
 * no test depends on another.
 */
#include "domain/id/id.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "domain/id/bad_request.h"
#include "platform/base/text.h"

namespace vnx::domain::id {
namespace {

// A checker over a fixed set of identifiers, or one that fails.
template <class Checker, class ID>
class FakeChecker : public Checker {
 public:
  // The list is taken by value and moved in, so the checker owns its identifiers and a test can
  // pass a braced list. With fail set the list is not consulted, so an empty one will do.
  explicit FakeChecker(std::vector<ID> existing, bool fail = false) : existing_(std::move(existing)), fail_(fail) {}
  base::Result<bool> Exists(const ID& id) const override {
    ++calls;
    // This error carries no RuleViolation, which is how a test tells a failing store from a
    // refused name.
    if (fail_) return base::Error("store is down");
    for (const auto& e : existing_) {
      if (e == id) return true;
    }
    return false;
  }
  mutable int calls = 0;

 private:
  std::vector<ID> existing_;
  bool fail_;
};
using Actors = FakeChecker<ActorExistenceChecker, ActorID>;
using Projects = FakeChecker<ProjectExistenceChecker, ProjectID>;
using Tests = FakeChecker<TestExistenceChecker, TestID>;

// A missing answer is recorded with EXPECT_NE because gtest's ASSERT macros return without a value
// and so fit only void functions. The test goes on after that, so a caller must check for nullptr
// before using the result.
const RuleViolation* AnswerOf(const base::Error& err) {
  const RuleViolation* answer = err.As<RuleViolation>();
  EXPECT_NE(answer, nullptr) << err.Message();
  return answer;
}

// The message may stand anywhere in the answer, while the log text must start the error's message.
// An empty log skips the second comparison. An ASSERT failing in here ends this helper only, not
// the test that called it.
void ExpectInvalidName(const base::Result<void>& r, const std::string& message, const std::string& log) {
  ASSERT_FALSE(r.Ok());
  const RuleViolation* answer = AnswerOf(r.Err());
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Kind(), RuleKind::BadRequest);
  EXPECT_EQ(answer->Title(), "Invalid name");
  EXPECT_NE(answer->Message().find(message), std::string::npos) << answer->Message();
  if (!log.empty()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The "Created at" line belongs to the prefix, so the log text must end exactly there and a
    // longer sentence with the same beginning fails.
    EXPECT_EQ(r.Err().Message().rfind(log + "\n    Created at: ", 0), 0u) << r.Err().Message();
  }
}

// The name has exactly four letters, the least that validateName accepts, so another owner's free
// "Shop" passes the rules as well.
ProjectID Shop() { return NewProjectID(ActorID("alice"), "Shop"); }

struct NameCase {
  std::string name;
  std::string message;  // empty: accepted
  // Empty on a refused row: the log text is not compared.
  std::string log;
};

// The length comes before the forbidden characters, and those are looked for in a fixed order
// rather than in the order of the name: "a#b/c" is answered with '/', although '#' stands first.
TEST(ValidateName, AppliesTheRulesInTheirOrder) {
  const std::string brief = "The name should contain at least four characters.";
  const std::string briefLog = "The name, send by the client, was to short.";
  auto forbidden = [](const std::string& c) {
    return NameCase{
        "", "The given name contains the forbidden character '" + c + "'. Please remove or replace this character",
        "The name, send by the client, contained forbidden char ('" + c + "')."};
  };
  // The four in the length rule counts bytes, so the two umlauts pass with 2 + 2 = 4 while "abc"
  // fails with 3.
  std::vector<NameCase> cases = {
      {"abc", brief, briefLog}, {"", brief, briefLog},
      {"abcd", "", ""},         {"\xc3\xa4\xc3\xb6", "", ""},  // two characters of two bytes each
      {"a?c", brief, briefLog},                                // the length is tested first
      {"   ", brief, briefLog}, {"    ", "", ""},              // white space is allowed and not trimmed
      {"a b-c.d!", "", ""},
  };
  // Each pair is a name and the character its answer must mention. The last three names hold two
  // forbidden characters and so fix the order: '/' before '#', '?' before '#', and '\' before '?'.
  for (auto [name, c] : std::vector<std::pair<std::string, std::string>>{{"ab/c", "/"},
                                                                         {"ab\\c", "\\"},
                                                                         {"ab?c", "?"},
                                                                         {"ab#c", "#"},
                                                                         {"a#b/c", "/"},
                                                                         {"a#b?c", "?"},
                                                                         {"?a\\bc", "\\"}}) {
    NameCase nc = forbidden(c);
    // The lambda knows only the character, so the name is added to the row here.
    nc.name = name;
    cases.push_back(nc);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validateName(c.name);
    if (c.message.empty()) {
      // The streamed part is evaluated only when the expectation fails, so r.Err() is not called
      // on a successful result.
      EXPECT_TRUE(r.Ok()) << r.Err().Message();
    } else {
      ExpectInvalidName(r, c.message, c.log);
    }
  }
}

TEST(ValidateName, RefusesLongAndUnreadableNames) {
  const std::string tooLong = "The given name is longer than 255 bytes.";
  const std::string unreadable = "could not be read (it is no valid UTF-8 text)";
  // The limit counts bytes: 254 letters and one umlaut are 255 characters but 256 bytes, and are
  // refused. The unreadable rows have at least four bytes, or validateName would answer with its
  // length rule first. Some literals are split because a hex escape takes in every hex digit that
  // follows: "\xaf" and "cd" written together would be one escape.
  const std::vector<NameCase> cases = {
      {std::string(255, 'a'), "", ""},
      {std::string(254, 'a') + "\xc3\xa4", tooLong, "The name, send by the client, was longer than 255 bytes."},
      {std::string(70000, 'x'), tooLong, ""},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x9c\x93 test",
       "", ""},  // "Größe ✓ test"
      {"abc\xff", unreadable, "The name, send by the client, was no valid UTF-8 text."},
      {"abcd\xc3", unreadable, ""},  // a truncated sequence
      {"ab\xc0\xaf"
       "cd",
       unreadable, ""},  // an overlong "/"
      {"ab\xed\xa0\x80"
       "cd",
       unreadable, ""},  // a surrogate
      {"ab\xef\xbf\xbd"
       "cd",
       unreadable, ""},  // U+FFFD, the mark of replaced bytes
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes so that the row of 70000 letters does not flood the test output.
    SCOPED_TRACE(c.name.substr(0, 40));
    // Both functions must give the same answer, since none of these rows breaks a rule that
    // validateName has beyond the shared ones.
    for (auto r : {validateName(c.name), validateNameText(c.name)}) {
      if (c.message.empty()) {
        EXPECT_TRUE(r.Ok()) << r.Err().Message();
      } else {
        // The last character of the expected message, a full stop or a closing bracket, is dropped
        // before the search.
        ExpectInvalidName(r, c.message.substr(0, c.message.size() - 1), c.log);
      }
    }
  }
  // The shorter names of labels and versions obey only the common rules.
  EXPECT_TRUE(validateNameText("v1").Ok());
  // Two letters and a slash pass, so neither the minimum length nor the forbidden separators
  // belong to the shared rules.
  EXPECT_TRUE(validateNameText("a/b").Ok());
}

// The rules every kind of name shares, as a table of hostile and of
// harmless names.
TEST(ValidateNameText, RefusesControlAndInvisibleCharacters) {
  // The answer for a control character does not name it, but the one for an invisible character
  // gives its code point, as in "(U+200B)", so each of those rows spells out its own.
  const std::string control = "contains a control character";
  const std::string invisible = "contains an invisible character";
  const std::vector<NameCase> cases = {
      {"line\nbreak", control, "The name, send by the client, contained a control character."},
      {"tab\there", control, ""},
      {std::string("nul\0byte", 8), control, ""},
      {"bell\x07", control, ""},
      {"del\x7f", control, ""},
      {"nel\xc2\x85", control, ""},  // U+0085, a C1 control
      {"csi\xc2\x9b", control, ""},  // U+009B
      {"zero\xe2\x80\x8bwidth", invisible + " (U+200B)",
       "The name, send by the client, contained the invisible character U+200B."},
      {"zwnj\xe2\x80\x8c", invisible + " (U+200C)", ""},
      {"zwj\xe2\x80\x8d", invisible + " (U+200D)", ""},
      {"lrm\xe2\x80\x8e", invisible + " (U+200E)", ""},
      {"rlm\xe2\x80\x8f", invisible + " (U+200F)", ""},
      {"lre\xe2\x80\xaa", invisible + " (U+202A)", ""},
      {"rlo\xe2\x80\xaegpj.exe", invisible + " (U+202E)", ""},
      {"lri\xe2\x81\xa6", invisible + " (U+2066)", ""},
      {"pdi\xe2\x81\xa9", invisible + " (U+2069)", ""},
      {"\xef\xbb\xbf"
       "bom",
       invisible + " (U+FEFF)", ""},
      {"ad\xe2\x81\xa0min", invisible + " (U+2060)", ""},               // word joiner
      {"ad\xc2\xadmin", invisible + " (U+00AD)", ""},                   // soft hyphen
      {"\xe3\x85\xa4", invisible + " (U+3164)", ""},                    // Hangul filler alone
      {"alm\xd8\x9c", invisible + " (U+061C)", ""},                     // Arabic letter mark
      {"mvs\xe1\xa0\x8e", invisible + " (U+180E)", ""},                 // Mongolian vowel separator
      {"heart \xe2\x9d\xa4\xef\xb8\x8f", invisible + " (U+FE0F)", ""},  // variation selector 16
      {"tag\xf3\xa0\x81\x81", invisible + " (U+E0041)", ""},            // tag letter A
      // Neighbours of the refused ranges, and what looks alike or differs
      // only by case, stay allowed: names are compared byte for byte.
      {"space\xc2\xa0nbsp", "", ""},     // U+00A0
      {"dash\xe2\x80\x90", "", ""},      // U+2010
      {"ellipsis\xe2\x80\xa6", "", ""},  // U+2026
      {"narrow\xe2\x80\xaf", "", ""},    // U+202F
      {"\xd0\xb0"
       "dmin",
       "", ""},  // Cyrillic a
      {"ADMIN", "", ""},
      {"Emoji \xf0\x9f\x9a\x80", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validateNameText(c.name);
    if (c.message.empty()) {
      EXPECT_TRUE(r.Ok()) << r.Err().Message();
    } else {
      ExpectInvalidName(r, c.message, c.log);
    }
    // The longer rules of actors, projects and tests and of users end with
    // the same checks.
    EXPECT_EQ(validateName(c.name).Ok(), c.message.empty());
    // Only acceptance is compared with the longer rules, not the message, because one of their own
    // checks may answer first: the Hangul filler alone has three bytes and already falls short of
    // validateName's minimum.
    EXPECT_EQ(validateUserName(c.name).Ok(), c.message.empty());
  }
}

// Every range of the Default_Ignorable_Code_Point property is refused at
// both of its ends and inside, and the code points just outside are not.
TEST(ValidateNameText, RefusesEveryDefaultIgnorableCodePointAndNoNeighbour) {
  // Both ends are inclusive, so first - 1 and last + 1 are the nearest code points outside.
  struct Range {
    char32_t first, last;
  };
  // Ranges that touch must be written as one, because the loop expects the code point on either
  // side of each entry to be accepted.
  const std::vector<Range> ignorable = {
      {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  // Puts the code point between plain text, so that it is neither the first nor the last character
  // and the name is never empty.
  const auto named = [](char32_t c) {
    std::string name = "name ";
    base::AppendRune(name, c);
    return name + " x";
  };
  for (const Range& r : ignorable) {
    // The midpoint stands for the inside: 0x200B and 0x200F give 0x200D. For a range of one code
    // point all three values are the same.
    for (char32_t c : {r.first, r.last, static_cast<char32_t>((r.first + r.last) / 2)}) {
      // The cast is needed because fmt does not print a char32_t as a number. The width of 4 is a
      // minimum, so U+E0000 keeps its five digits.
      SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<uint32_t>(c)));
      ExpectInvalidName(validateNameText(named(c)), fmt::format("invisible character (U+{:04X})", uint32_t(c)), "");
    }
    // For the soft hyphen, for instance, U+00AC and U+00AE must pass.
    for (char32_t c : {r.first - 1, r.last + 1}) {
      SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<uint32_t>(c)));
      EXPECT_TRUE(validateNameText(named(c)).Ok());
    }
  }
}

TEST(ValidateUserName, AllowsShortNamesButNoPathSeparatorsOrDotSegments) {
  // User names have no minimum beyond one byte, so "bo" passes here although validateName would
  // refuse it. Only the exact names "." and ".." count as dot segments, which path resolution
  // treats specially; three dots are an ordinary name. The limit of 255 bytes is the shared one.
  const std::vector<NameCase> cases = {
      {"", "The user name must not be empty.", "The user name, send by the client, was empty."},
      {".", "The user name cannot be \".\" or \"..\"", "The user name, send by the client, was a dot segment."},
      {"..", "The user name cannot be \".\" or \"..\"", ""},
      {"a/b", "the forbidden character '/'", ""},
      {"a\\b", "the forbidden character '\\'", ""},
      {"a?b", "the forbidden character '?'", ""},
      {"a#b", "the forbidden character '#'", ""},
      {"bo", "", ""},
      {"...", "", ""},
      {"ann lee", "", ""},
      {std::string(255, 'u'), "", ""},
      {std::string(256, 'u'), "longer than 255 bytes", ""},
      {std::string(5000, 'u'), "longer than 255 bytes", ""},
      {"ann\xef\xbf\xbd", "no valid UTF-8 text", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    auto r = validateUserName(c.name);
    if (c.message.empty()) {
      EXPECT_TRUE(r.Ok()) << r.Err().Message();
    } else {
      ExpectInvalidName(r, c.message, c.log);
    }
  }
}

// Compares exactly and neither folds case nor trims. Any such change made by refuseReservedName
// before asking would turn "Explore" or " explore" into a hit and fail the test.
class FixedNames : public ReservedNames {
 public:
  bool Reserved(std::string_view name) const override { return name == "explore" || name == "static"; }
};

TEST(RefuseReservedName, RefusesExactlyTheReservedNames) {
  FixedNames reserved;
  ExpectInvalidName(refuseReservedName("explore", reserved),
                    "The name \"explore\" is used by the pages of this site and cannot name a user or group.",
                    "The name, send by the client, is a path segment of the site's own pages: explore");
  ExpectInvalidName(refuseReservedName("static", reserved), "\"static\" is used by the pages", "");
  // Byte for byte: another case or more letters is another path segment.
  for (const char* name : {"Explore", "explore2", "exploreX", " explore", "statics", "stat"}) {
    EXPECT_TRUE(refuseReservedName(name, reserved).Ok()) << name;
  }
}

TEST(ValidateActor, RefusesTheNameOfAnExistingUser) {
  Actors actors({ActorID("alice")});
  ExpectInvalidName(ActorID("alice").Validate(actors), "The given name already exists.",
                    "The name, send by the client, already exists. ID: alice");
  // Five plain letters break no name rule, so the result depends on the checker alone.
  EXPECT_TRUE(ActorID("bobby").Validate(actors).Ok());
}

TEST(ValidateActor, ReportsATakenNameBeforeTheNameRules) {
  // "a/b" is too short and holds a slash, yet the answer must be that the name is taken, so
  // existence is asked before the rules.
  Actors actors({ActorID("a/b")});
  ExpectInvalidName(ActorID("a/b").Validate(actors), "The given name already exists.",
                    "The name, send by the client, already exists. ID: a/b");
  // Four bytes long, so it passes the length rule and reaches the check for forbidden characters.
  ExpectInvalidName(ActorID("cc/d").Validate(actors), "forbidden character '/'", "");
}

TEST(ValidateActor, ReturnsTheCheckersErrorUnchanged) {
  Actors actors({}, /*fail=*/true);
  // "ab" is also too short. A RuleViolation here would mean that the name rules ran although the
  // checker had failed.
  auto r = ActorID("ab").Validate(actors);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "store is down");
  EXPECT_EQ(r.Err().As<RuleViolation>(), nullptr);
}

TEST(ValidateProject, NamesTheWholeIdentifierWhenTaken) {
  Projects projects({Shop()});
  // The log shows the identifier with its field names, the form that FieldString gives, so the
  // owner can be read from it too.
  ExpectInvalidName(Shop().Validate(projects), "The given name already exists.",
                    "The name, send by the client, already exists. ID: {ActorID:alice project:Shop}");
  // The same project name of another owner is free.
  EXPECT_TRUE(NewProjectID(ActorID("bob"), "Shop").Validate(projects).Ok());
  // The rules apply to the project name, not the owner.
  EXPECT_TRUE(NewProjectID(ActorID("a/"), "Home").Validate(projects).Ok());
  ExpectInvalidName(NewProjectID(ActorID("alice"), "Sh#p").Validate(projects), "forbidden character '#'", "");
}

TEST(ValidateTest, CaseAndSequenceOfOneProjectMayShareAName) {
  // The list holds only the case. The sequence of the same name differs in the last part of the
  // identifier and therefore counts as free.
  Tests cases({NewTestID(Shop(), "Login", true)});
  ExpectInvalidName(NewTestID(Shop(), "Login", true).Validate(cases), "The given name already exists.",
                    "The name, send by the client, already exists. ID: "
                    "{ProjectID:{ActorID:alice project:Shop} test:Login isCase:true}");
  EXPECT_TRUE(NewTestID(Shop(), "Login", false).Validate(cases).Ok());
}

TEST(Identifiers, AccessorsForwardThroughTheChain) {
  // Version and protocol get different numbers, so that mixing them up would show.
  ProtocolID id(NewTestVersionID(NewTestID(Shop(), "Login works", true), 3), 7);
  EXPECT_EQ(id.Actor(), "alice");
  EXPECT_EQ(id.Owner(), "alice");
  EXPECT_EQ(id.Project(), "Shop");
  EXPECT_EQ(id.Test(), "Login works");
  EXPECT_TRUE(id.IsCase());
  EXPECT_EQ(id.TestVersion(), 3);
  EXPECT_EQ(id.Protocol, 7);
  EXPECT_EQ(id.GetTestID(), NewTestID(Shop(), "Login works", true));
  // Each pair of braces is one level of nesting: project, test, version and protocol from the
  // inside out. The actor is a bare text without braces.
  EXPECT_EQ(id.String(), "{{{{alice Shop} Login works true} 3} 7}");
  EXPECT_EQ(id.FieldString(),
            "{TestVersionID:{TestID:{ProjectID:{ActorID:alice project:Shop} test:Login works isCase:true} "
            "testVersion:3} Protocol:7}");
}

TEST(Identifiers, CompareByAllParts) {
  EXPECT_NE(NewTestID(Shop(), "x", true), NewTestID(Shop(), "x", false));
  // The owner is compared before the project; the other way round, "z" against "a" would reverse
  // the result.
  EXPECT_LT(NewProjectID(ActorID("a"), "z"), NewProjectID(ActorID("b"), "a"));
  // If the ordering ignored the case flag, the map would take both keys as equal and drop the
  // second entry.
  std::map<TestID, int> byTest{{NewTestID(Shop(), "x", true), 1}, {NewTestID(Shop(), "x", false), 2}};
  EXPECT_EQ(byTest.size(), 2u);
}

// Serves as the expected encoding and as the start value of decodes that must fail without leaving
// a trace.
TestVersionID NightlyRun() { return NewTestVersionID(NewTestID(Shop(), "Nightly run", false), 12); }

TEST(TestVersionText, JoinsThePartsWithQuestionMarks) {
  // The parts are joined without escaping. The separator cannot occur in a name accepted by
  // validateName or validateUserName, so splitting at it gives back the same parts.
  EXPECT_EQ(NightlyRun().EncodeText(), "alice?Shop?Nightly run?false?12");
  TestVersionID back;
  ASSERT_TRUE(back.DecodeText("alice?Shop?Nightly run?false?12").Ok());
  EXPECT_EQ(back, NightlyRun());
  EXPECT_EQ(NewTestVersionID(NewTestID(Shop(), "x", true), -3).EncodeText(), "alice?Shop?x?true?-3");
}

TEST(TestVersionText, RefusesTooFewPartsWithoutChangingAnything) {
  TestVersionID id = NightlyRun();
  // Four parts where five are needed. All four differ from the start value, so storing even one of
  // them before counting would show.
  EXPECT_FALSE(id.DecodeText("bob?Other?Thing?true").Ok());
  EXPECT_EQ(id, NightlyRun());
}

TEST(TestVersionText, KeepsThePartsReadBeforeTheFailingOne) {
  // Every part of the start value differs from the text. The flag begins as true, so finding false
  // afterwards shows that the failed read has overwritten it, while the version, which comes
  // later, keeps its 5.
  TestVersionID id = NewTestVersionID(NewTestID(NewProjectID(ActorID("x"), "y"), "z", true), 5);
  auto r = id.DecodeText("alice?Shop?Nightly run?maybe?12");
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.Err().Message().find("\"maybe\""), std::string::npos) << r.Err().Message();
  EXPECT_EQ(id.Owner(), "alice");
  EXPECT_EQ(id.Project(), "Shop");
  EXPECT_EQ(id.Test(), "Nightly run");
  EXPECT_FALSE(id.IsCase());
  EXPECT_EQ(id.TestVersion(), 5);
}

TEST(TestVersionText, IgnoresPartsBeyondTheFifth) {
  TestVersionID id;
  // "T" and "+4" are accepted spellings of true and 4.
  ASSERT_TRUE(id.DecodeText("a?b?c?T?+4?extra?more").Ok());
  EXPECT_TRUE(id.IsCase());
  EXPECT_EQ(id.TestVersion(), 4);
}

TEST(TestVersionText, ReadsBooleansAndNumbersStrictly) {
  // wantCase and wantVersion apply to failing rows too and tell what the failed read leaves
  // behind. A number out of range ends at the nearest limit, so "2147483648" leaves 2147483647,
  // while malformed text such as "3a" leaves 0.
  struct Case {
    std::string isCase, version;
    bool ok;
    bool wantCase;
    int32_t wantVersion;
  };
  for (const auto& c : std::vector<Case>{
           {"1", "3", true, true, 3},
           {"t", "03", true, true, 3},
           {"True", "-0", true, true, 0},
           {"FALSE", "2147483647", true, false, 2147483647},
           {"f", "-2147483648", true, false, -2147483648},
           {"", "3", false, false, 0},
           {"yes", "3", false, false, 0},
           {"true", "", false, true, 0},
           {"true", " 3", false, true, 0},
           {"true", "3a", false, true, 0},
           {"true", "2147483648", false, true, 2147483647},
           {"true", "-99999999999", false, true, -2147483648},
       }) {
    SCOPED_TRACE(c.isCase + "/" + c.version);
    TestVersionID id;
    auto r = id.DecodeText("o?p?t?" + c.isCase + "?" + c.version);
    EXPECT_EQ(r.Ok(), c.ok);
    EXPECT_EQ(id.IsCase(), c.wantCase);
    // An unreadable flag stops decoding before the version is reached, so the version is not
    // compared for those two rows.
    if (!c.isCase.empty() && c.isCase != "yes") {
      EXPECT_EQ(id.TestVersion(), c.wantVersion);
    }
  }
}

TEST(ProtocolText, AddsTheProtocolNumber) {
  ProtocolID id(NightlyRun(), 5);
  EXPECT_EQ(id.EncodeText(), "alice?Shop?Nightly run?false?12?5");
  ProtocolID back;
  ASSERT_TRUE(back.DecodeText(id.EncodeText()).Ok());
  EXPECT_EQ(back, id);
  // Five parts are enough for a test version but not for a protocol, which needs the sixth.
  EXPECT_FALSE(back.DecodeText("alice?Shop?Nightly run?false?12").Ok());
  EXPECT_EQ(back, id);
}

TEST(TestVersionJson, WritesStringsWithKeysInByteOrder) {
  auto id = NewTestVersionID(NewTestID(Shop(), "Login works", true), 3);
  // Numbers and flags are written as strings as well. In byte order capitals come before small
  // letters, which puts "isCase" last.
  EXPECT_EQ(id.EncodeJson(),
            R"({"Owner":"alice","Project":"Shop","Test":"Login works","TestVersion":"3","isCase":"true"})");
  EXPECT_EQ(
      ProtocolID(id, 9).EncodeJson(),
      R"({"Owner":"alice","Project":"Shop","Protocol":"9","Test":"Login works","TestVersion":"3","isCase":"true"})");
}

TEST(TestVersionJson, ReadsTheObjectOfStrings) {
  struct Case {
    std::string json;
    bool ok;
    bool isCase;
    int32_t version;
  };
  // Left open on purpose: each row adds its remaining members and the closing brace.
  const std::string head = R"({"Owner":"alice","Project":"Shop","Test":"Login",)";
  // The flag is read before the version and its failure ends the reading, so the rows with a
  // missing or null "isCase" leave version 0 although "3" is given. An unknown key such as
  // "Protocol" is ignored. Unlike FindField, this decoder does not accept a key in another case.
  for (const auto& c : std::vector<Case>{
           {head + R"("isCase":"1","TestVersion":"3"})", true, true, 3},
           {head + R"("isCase":"true","TestVersion":"03"})", true, true, 3},
           {head + R"("isCase":"true","TestVersion":"03","Protocol":"x"})", true, true, 3},
           {head + R"("isCase":"true","TestVersion":"three"})", false, true, 0},
           {head + R"("TestVersion":"3"})", false, false, 0},
           {head + R"("isCase":null,"TestVersion":"3"})", false, false, 0},
           {head + R"("isCase":"true","testversion":"3"})", false, true, 0},  // keys match exactly
       }) {
    SCOPED_TRACE(c.json);
    TestVersionID id;
    auto r = id.DecodeJson(c.json);
    // The message is also built when a row succeeds against expectation, and then there is no
    // error to read, hence the test of r.Ok().
    EXPECT_EQ(r.Ok(), c.ok) << (r.Ok() ? "" : r.Err().Message());
    // Owner and test are expected in failing rows too, because they are stored before the flag and
    // the version are parsed.
    EXPECT_EQ(id.Owner(), "alice");
    EXPECT_EQ(id.Test(), "Login");
    EXPECT_EQ(id.IsCase(), c.isCase);
    EXPECT_EQ(id.TestVersion(), c.version);
  }
}

TEST(TestVersionJson, RefusesOtherDocumentsWithoutChangingTheIdentifier) {
  // The first row holds a valid Owner beside a numeric TestVersion. The owner must still not be
  // taken over, so a member of the wrong kind refuses the whole document before anything is
  // stored.
  for (const std::string json :
       {R"({"Owner":"x","TestVersion":3,"isCase":"true"})", "[1,2]", "\"text\"", "{", R"({"Owner":{"a":"b"}})"}) {
    SCOPED_TRACE(json);
    TestVersionID id = NightlyRun();
    EXPECT_FALSE(id.DecodeJson(json).Ok());
    EXPECT_EQ(id, NightlyRun());
  }
  // null gives empty texts, and so a syntax error for isCase.
  TestVersionID id = NightlyRun();
  // In contrast to the documents above, this failure does change the identifier: the owner was
  // "alice" before.
  EXPECT_FALSE(id.DecodeJson("null").Ok());
  EXPECT_EQ(id.Owner(), "");
}

TEST(ProtocolJson, FailsAfterSettingTheVersion) {
  const std::string head = R"({"Owner":"alice","Project":"Shop","Test":"Login","isCase":"true","TestVersion":"3",)";
  ProtocolID id(NightlyRun(), 4);
  // The test version is decoded first and keeps its new value 3 when the protocol then fails. The
  // protocol does not stay at 4 but drops to 0.
  EXPECT_FALSE(id.DecodeJson(head + R"("Protocol":"none"})").Ok());
  EXPECT_EQ(id.TestVersion(), 3);
  EXPECT_EQ(id.Protocol, 0);
  auto r = id.DecodeJson(head + R"("Protocol":"99999999999"})");
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.Err().Message().find("\"99999999999\""), std::string::npos);
  // Out of range ends at the limit, as in the text form.
  EXPECT_EQ(id.Protocol, 2147483647);
  // The same object is used again after two failures, so a successful read must replace whatever
  // they left.
  ASSERT_TRUE(id.DecodeJson(head + R"("Protocol":"8"})").Ok());
  EXPECT_EQ(id, ProtocolID(NewTestVersionID(NewTestID(Shop(), "Login", true), 3), 8));
}

TEST(IdentifierJson, ProjectAndTestAreTheOwnerUnderActorID) {
  // Only the owner is written, so a project or test cannot be rebuilt from this JSON.
  EXPECT_EQ(base::ToJsonText(ToJson(Shop())), R"({"ActorID":"alice"})");
  EXPECT_EQ(base::ToJsonText(ToJson(NewTestID(Shop(), "x", true))), R"({"ActorID":"alice"})");
  // "<" is written as an escape, which a JSON parser reads back as the same character.
  EXPECT_EQ(base::ToJsonText(ToJson(ActorID("a<b"))), R"("a\u003cb")");
  ProjectID project;
  ASSERT_TRUE(FromJson(Json::parse(R"({"ActorID":"bob"})"), project).Ok());
  EXPECT_EQ(project.Owner(), "bob");
  EXPECT_FALSE(FromJson(Json::parse(R"({"ActorID":5})"), project).Ok());
}

}  // namespace
}  // namespace vnx::domain::id
