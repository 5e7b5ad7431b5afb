/*
 * Runs cleanRequestText over requests built in memory and compares what a handler would then read.
 * A table covers queries, form bodies and other bodies, and a second test checks that a request
 * valid from the start keeps its target and body byte for byte.
 */
#include "web/routing/clean_input.h"

#include <gtest/gtest.h>

#include "platform/http/testing.h"

namespace vnx::web::routing {
namespace {

namespace testing = vnx::platform::http::testing;

constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kMark = "\xEF\xBF\xBD";  // U+FFFD

// Percent escapes are decoded before the check, and replacement goes byte by byte: a%C0%AFb holds
// two bytes that are no valid UTF-8, so it becomes a, two marks, b.
TEST(CleanRequestText, ReplacesUndecodableBytesInEveryKindOfInput) {
  struct Case {
    const char* what;
    std::string target;
    std::string type;
    std::string body;
    // Empty for a body that is no form; the raw body is then compared.
    std::string key;
    std::string want;  // the form value, or the body when key is empty
  } cases[] = {
      {"query value", "/a/b?name=x%FFy&keep=1", "", "", "name", std::string("x") + kMark + "y"},
      {"query keeps the rest", "/a/b?name=x%FFy&keep=%C3%A4", "", "", "keep", "\xC3\xA4"},
      {"query key", "/a/b?n%FFame=1", "", "", std::string("n") + kMark + "ame", "1"},
      {"form value", "/a/b", kForm, "name=Bad%C3&x=1", "name", std::string("Bad") + kMark},
      {"form beats query", "/a/b?name=q", kForm, "name=%FF", "name", kMark},
      {"overlong slash", "/a/b", kForm, "name=a%C0%AFb", "name", std::string("a") + kMark + kMark + "b"},
      {"JSON body", "/a/b", "application/json", "{\"n\":\"x\xFFy\"}", "", std::string("{\"n\":\"x") + kMark + "y\"}"},
      {"body without a type", "/a/b", "", "\xC3", "", kMark},
      {"valid text stays", "/a/b?name=Gr%C3%B6%C3%9Fe", "", "", "name",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::Request r = c.type.empty() ? testing::MakeRequest("POST", c.target, {}, c.body)
                                     : testing::MakeRequest("POST", c.target, {{"Content-Type", c.type}}, c.body);
    // Cleaning a query builds a new request, so this value shows that path values are carried
    // over.
    r.SetPathValue("path", "a/b");
    cleanRequestText(r);
    if (c.key.empty()) {
      EXPECT_EQ(r.Body(), c.want);
    } else {
      EXPECT_EQ(r.FormValue(c.key), c.want);
    }
    // The request is the same otherwise.
    EXPECT_EQ(r.Method(), "POST");
    EXPECT_EQ(r.Path(), "/a/b");
    EXPECT_EQ(r.PathValue("path"), "a/b");
    EXPECT_EQ(r.Header().Get("Content-Type"), c.type);
  }
}

TEST(CleanRequestText, LeavesValidRequestsUntouched) {
  // The bare z would come back as z= if the query were rebuilt, so the target reveals a needless
  // rewrite.
  http::Request r = testing::MakeRequest("GET", "/a%20b/c?x=%20y&z", {{"Content-Type", kForm}}, "k=v%C3%A4");
  cleanRequestText(r);
  EXPECT_EQ(r.Target(), "/a%20b/c?x=%20y&z");
  EXPECT_EQ(r.Body(), "k=v%C3%A4");
}

}  // namespace
}  // namespace vnx::web::routing
