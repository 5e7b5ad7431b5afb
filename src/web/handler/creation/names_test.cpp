// The rules every kind of name follows, over the real server and route
// table: one table of refused and allowed names, sent as each kind of name
// the pages create.

#include "web/handler/names.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "store/database.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

using routing::testing::Answer;
using routing::testing::kAnn;
using routing::testing::kPublic;
using ::testing::HasSubstr;

// A JSON string of the bytes as they are: only the quote, the backslash
// and the control characters are escaped, so that bytes that are no UTF-8
// reach the server as they are.
std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The project whose labels, SUT versions and roles are replaced.
constexpr const char* kNames = "Name rules";

struct Kind {
  std::string name;
  // Sends a new name of the kind; gives the answer.
  std::function<Answer(const std::string&)> send;
};

class NameRulesTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddCase(kPublic, "Base case");
    AddProject(kNames, domain::visibility::Visibility::Public);
  }

  static std::vector<Kind> Kinds() {
    static int serial = 0;
    auto form = [](const std::string& target, std::vector<std::pair<std::string, std::string>> values) {
      return SendForm("POST", target, values, kAnn);
    };
    return {
        {"user",
         [=](const std::string& n) {
           return form("/register", {{"inputDisplayName", "Someone"},
                                     {"inputUserName", n},
                                     {"inputEmail", "names" + std::to_string(++serial) + "@example.org"},
                                     {"inputPassword", "pw 1234"}});
         }},
        {"group",
         [=](const std::string& n) {
           return form("/groups/save",
                       {{"inputGroupName", n}, {"inputGroupDesc", ""}, {"inputGroupVisibility", "public"}});
         }},
        {"project",
         [=](const std::string& n) {
           return form("/projects/save", {{"inputProjectName", n}, {"optionsProjectVisibility", "public"}});
         }},
        {"case",
         [](const std::string& n) {
           return SendJson("POST", Path(kPublic, "testcases/save"), "{\"InputTestCaseName\": " + JsonText(n) + "}",
                           kAnn);
         }},
        {"sequence",
         [=](const std::string& n) {
           return form(Path(kPublic, "testsequences/save"), {{"inputTestSequenceName", n},
                                                             {"inputTestSequenceDescription", "Runs"},
                                                             {"inputTestSequenceTestCase", "Base case"},
                                                             {"inputTestSequenceLabels", "[]"}});
         }},
        {"label",
         [](const std::string& n) {
           return SendJson("POST", Path(kNames, "labels"), "[{\"Name\": \"urgent\"}, {\"Name\": " + JsonText(n) + "}]",
                           kAnn);
         }},
        {"SUT version",
         [](const std::string& n) {
           return SendJson("POST", Path(kNames, "versions"), "{" + JsonText(n) + ": {\"Variants\": []}}", kAnn);
         }},
        {"SUT variant",
         [](const std::string& n) {
           return SendJson("POST", Path(kNames, "versions"),
                           "{\"1.0\": {\"Variants\": [{\"Name\": " + JsonText(n) + "}]}}", kAnn);
         }},
        {"role",
         [](const std::string& n) {
           std::string flags = "[";
           for (int i = 0; i < 16; ++i) flags += i == 0 ? "false" : ", false";
           flags += "]";
           return SendJson("PUT", Path(kNames, "settings/permission/roles"),
                           "{\"Names\": [" + JsonText(n) + "], \"Permissions\": [" + flags + "]}", kAnn);
         }},
    };
  }
};

TEST_F(NameRulesTest, EveryKindOfNameRefusesTheSameTexts) {
  struct Refused {
    std::string name;
    std::string message;
  };
  const std::vector<Refused> refused = {
      {std::string(256, 'n'), "longer than 255 bytes"},
      {std::string(5000, 'n'), "longer than 255 bytes"},
      {"bad \xff byte", "no valid UTF-8 text"},
      {"cut \xe2\x9c", "no valid UTF-8 text"},
      {"marked \xef\xbf\xbd", "no valid UTF-8 text"},
      {"line\nbreak", "control character"},
      {"tab\there", "control character"},
      {"del\x7f char", "control character"},
      {"c1 \xc2\x85 control", "control character"},
      {"zero\xe2\x80\x8bwidth", "U+200B"},
      {"right\xe2\x80\x8fmark", "U+200F"},
      {"rlo\xe2\x80\xaegpj.exe", "U+202E"},
      {"isolate\xe2\x81\xa6 x", "U+2066"},
      {"\xef\xbb\xbf"
       "bom name",
       "U+FEFF"},
      // What else shows as nothing (Unicode's default-ignorable code
      // points): "admin" and a word joiner look exactly like "admin".
      {"admin\xe2\x81\xa0", "U+2060"},
      {"ad\xc2\xadmin", "U+00AD"},
      {"filler \xe3\x85\xa4", "U+3164"},
      {"mark\xd8\x9c name", "U+061C"},
      {"vowel\xe1\xa0\x8e sep", "U+180E"},
      // The joiner and non-joiner where no word or emoji needs them: at
      // either end, alone between letters that do not join, doubled.
      {"\xe2\x80\x8d"
       "lead joiner",
       "U+200D"},
      {"trail joiner\xe2\x80\x8d", "U+200D"},
      {"ad\xe2\x80\x8cmin", "U+200C"},
      {"\xd9\x85\xdb\x8c\xe2\x80\x8c\xe2\x80\x8c\xd8\xae\xd9\x88", "U+200C"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xe2\x80\x8d\xf0\x9f\x92\xbb", "U+200D"},
      {"\xe2\x80\x8c\xe2\x80\x8d", "U+200C"},
  };
  for (const Kind& kind : Kinds()) {
    for (const Refused& r : refused) {
      Answer a = kind.send(r.name);
      EXPECT_EQ(a.status, 400) << kind.name << ": " << r.name.substr(0, 40) << "\n" << a.body.substr(0, 300);
      EXPECT_THAT(a.body, HasSubstr("Invalid name")) << kind.name << ": " << r.name.substr(0, 40);
      EXPECT_THAT(a.body, HasSubstr(r.message)) << kind.name << ": " << r.name.substr(0, 40);
    }
  }
}

TEST_F(NameRulesTest, EveryKindOfNameAllowsTheSameTexts) {
  // Letter case and look-alike letters are not compared: each of these is
  // a name of its own.
  const std::vector<std::string> allowed = {
      std::string(255, 'a'), "Plain name", "PLAIN NAME",
      "Gr\xc3\xb6\xc3\x9f"
      "e \xe2\x9c\x93",     // "Größe ✓"
      "\xd0\xa0lain name",  // a Cyrillic "Р"
      "non\xc2\xa0"
      "breaking",  // U+00A0
      "Emoji \xf0\x9f\x9a\x80",
      // The joiner and non-joiner where words and emoji need them.
      "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85",  // "می‌خواهم"
      "\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7",                      // "क्‍ष"
      "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",                          // "👩‍💻"
  };
  for (const Kind& kind : Kinds()) {
    for (const std::string& name : allowed) {
      // Users and groups share one name space.
      std::string fresh = name;
      if (kind.name == "group") fresh = fmt::format("g{}", fresh.substr(0, 254));
      Answer a = kind.send(fresh);
      EXPECT_LT(a.status, 400) << kind.name << ": " << name.substr(0, 40) << "\n" << a.body.substr(0, 300);
    }
  }
}

// Names that differ only in how they were typed are one name: stored
// composed (NFC), with the characters that look like a space as a plain
// space, so that neither a second name nor a second account can stand
// beside the first looking just like it.
TEST_F(NameRulesTest, NamesThatDifferOnlyInEncodingAreOneName) {
  for (const Kind& kind : Kinds()) {
    if (kind.name != "user" && kind.name != "group" && kind.name != "project" && kind.name != "case" &&
        kind.name != "sequence") {
      continue;
    }
    const std::string spaced = "Base " + kind.name + " x";
    Answer first = kind.send("Base\xc2\xa0" + kind.name + " x");  // U+00A0
    ASSERT_LT(first.status, 400) << kind.name << "\n" << first.body.substr(0, 300);
    for (const std::string& twin : {"Base\xe2\x80\x87" + kind.name + " x", "Base\xe3\x80\x80" + kind.name + " x",
                                    "Base " + kind.name + "\xe2\x80\xaf" + "x", spaced}) {
      Answer a = kind.send(twin);
      EXPECT_GE(a.status, 400) << kind.name << ": " << twin;
      EXPECT_THAT(a.body, ::testing::AnyOf(HasSubstr("already"), HasSubstr("exists"))) << kind.name << ": " << twin;
    }
    Answer decomposed = kind.send("Jose\xcc\x81 " + kind.name);
    ASSERT_LT(decomposed.status, 400) << kind.name << "\n" << decomposed.body.substr(0, 300);
    Answer composed = kind.send("Jos\xc3\xa9 " + kind.name);
    EXPECT_GE(composed.status, 400) << kind.name;
  }
  EXPECT_TRUE(StoredCase(kPublic, "Base case x").has_value());
  EXPECT_TRUE(StoredCase(kPublic, "Jos\xc3\xa9 case").has_value());
  EXPECT_TRUE(StoredSequence(kPublic, "Base sequence x").has_value());
}

// The project's new labels, SUT versions and variants and roles take the
// stored form of names too.
TEST_F(NameRulesTest, TheNewNamesOfAProjectsListsAreStoredInOneForm) {
  const std::string spaced =
      "Spaced\xc2\xa0"
      "Jose\xcc\x81";
  const std::string normal = "Spaced Jos\xc3\xa9";
  for (const Kind& kind : Kinds()) {
    if (kind.name != "label" && kind.name != "SUT version" && kind.name != "SUT variant" && kind.name != "role") {
      continue;
    }
    Answer a = kind.send(spaced);
    ASSERT_LT(a.status, 400) << kind.name << "\n" << a.body.substr(0, 300);
    const domain::project::Project p = StoredProject(kNames);
    if (kind.name == "label") {
      std::vector<std::string> names;
      for (const auto& l : p.Labels) names.push_back(l.Name);
      EXPECT_THAT(names, ::testing::UnorderedElementsAre("urgent", normal));
    } else if (kind.name == "SUT version") {
      EXPECT_TRUE(p.Versions.contains(normal));
      EXPECT_FALSE(p.Versions.contains(spaced));
    } else if (kind.name == "SUT variant") {
      ASSERT_TRUE(p.Versions.contains("1.0"));
      ASSERT_EQ(p.Versions.at("1.0").Variants.size(), 1u);
      EXPECT_EQ(p.Versions.at("1.0").Variants[0].Name, normal);
    } else {
      EXPECT_TRUE(p.Roles.contains(normal));
      EXPECT_FALSE(p.Roles.contains(spaced));
    }
  }
}

// A case named before names were stored in one form keeps its name when
// its edit page sends it back unchanged: an edit is no rename.
TEST_F(NameRulesTest, ANameStoredBeforeInAnotherFormStaysThroughAnEdit) {
  AddCase(kPublic, "Older name");
  const std::string older = "Older\xc2\xa0name";
  ASSERT_TRUE(Engine()->Exec("UPDATE test_cases SET name = ? WHERE name = 'Older name'", {older}).Ok());
  ASSERT_TRUE(StoredCase(kPublic, older).has_value());
  const std::string edit = "{\"EditedVersion\": 1, \"Data\": {\"InputTestCaseName\": " + JsonText(older) +
                           ", \"InputTestCaseDescription\": \"Changed\"}}";
  Answer a = SendJson("PUT", Path(kPublic, "testcases/" + older + "/update"), edit, kAnn);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_TRUE(StoredCase(kPublic, older).has_value());
  EXPECT_FALSE(StoredCase(kPublic, "Older name").has_value());
}

}  // namespace
}  // namespace vnx::web::handler::creation
