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
      std::string(255, 'a'),
      "Plain name",
      "PLAIN NAME",
      "Gr\xc3\xb6\xc3\x9f"
      "e \xe2\x9c\x93",     // "Größe ✓"
      "\xd0\xa0lain name",  // a Cyrillic "Р"
      "non\xc2\xa0"
      "breaking",  // U+00A0
      "Emoji \xf0\x9f\x9a\x80",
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

}  // namespace
}  // namespace vnx::web::handler::creation
