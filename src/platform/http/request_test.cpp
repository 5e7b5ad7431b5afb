/*
 * Checks how a request is taken apart and how its lookups rank their sources, and along the way
 * the query parser, the header list, the response writer and the escaping functions. Requests are
 * built in memory, directly or through the testing helpers, so no server runs. Most cases pack
 * several edge cases into one input string and then ask for each result in turn.
 */
#include "platform/http/request.h"

#include <gtest/gtest.h>

#include "platform/http/testing.h"

namespace vnx::platform::http {
namespace {

using testing::MakeFormPost;
using testing::MakeRequest;

TEST(Request, SplitsTargetIntoEscapedAndDecodedPath) {
  Request r("GET", "/a%20b/c%2Fd/?x=1&y=a+b");
  EXPECT_EQ(r.Target(), "/a%20b/c%2Fd/?x=1&y=a+b");
  EXPECT_EQ(r.EscapedPath(), "/a%20b/c%2Fd/");
  // The escaped slash becomes a real one here, while EscapedPath above still shows it as "%2F".
  EXPECT_EQ(r.Path(), "/a b/c/d/");
  EXPECT_EQ(r.RawQuery(), "x=1&y=a+b");
  // "+" means a space in the query's values, though RawQuery keeps it as sent.
  EXPECT_EQ(r.QueryValue("y"), "a b");
}

// "%zz" is not a hex escape, so the whole target fails to parse and the constructor returns before
// it sets a path.
TEST(Request, BrokenEscapeInTargetLeavesPathEmpty) {
  Request r("GET", "/a%zz");
  EXPECT_EQ(r.Path(), "");
}

TEST(Request, FormValueLooksInTheBodyFirstThenTheQuery) {
  Request r = MakeFormPost("/x?fragment=false&q=1", "fragment=true&name=T%C3%A4st");
  EXPECT_EQ(r.FormValue("fragment"), "true");
  EXPECT_EQ(r.QueryValue("fragment"), "false");
  EXPECT_EQ(r.PostFormValue("fragment"), "true");
  // Only the query has "q", so the lookup falls through to it, while HasPostFormValue below looks
  // at the body alone.
  EXPECT_EQ(r.FormValue("q"), "1");
  EXPECT_FALSE(r.HasPostFormValue("q"));
  EXPECT_EQ(r.FormValue("name"), "Täst");
  EXPECT_FALSE(r.HasFormValue("missing"));
  EXPECT_EQ(r.FormValue("missing"), "");
}

TEST(Request, BodyIsFormOnlyWithTheFormContentTypeButForEveryMethod) {
  // DELETE, mixed case and a charset parameter at once: none of them may keep the body from being
  // read as a form.
  Request del =
      MakeRequest("DELETE", "/x", {{"Content-Type", "Application/X-WWW-Form-Urlencoded; charset=UTF-8"}}, "a=1");
  EXPECT_EQ(del.FormValue("a"), "1");
  Request json = MakeRequest("POST", "/x", {{"Content-Type", "application/json"}}, "a=1");
  EXPECT_FALSE(json.HasFormValue("a"));
  EXPECT_EQ(json.Body(), "a=1");
  EXPECT_EQ(json.Body(), "a=1");  // readable again
}

TEST(ParseQuery, SkipsPairsWithBrokenEscapesAndKeepsTheRest) {
  // Six pieces: "b" is dropped for its broken escape, the empty one between "&&" is passed over,
  // "c" counts without "=", and "a" keeps both of its values.
  Values v = ParseQuery("a=1&b=%zz&&c&d=%41+x&a=2");
  EXPECT_EQ(v.Get("a"), "1");
  EXPECT_EQ(v.All("a").size(), 2u);
  EXPECT_FALSE(v.Has("b"));
  EXPECT_TRUE(v.Has("c"));
  EXPECT_EQ(v.Get("d"), "A x");
}

TEST(Request, ParsesCookies) {
  // Three cookies come out: a, session and b. "bad" has no "=" and "=z" has no name. The second
  // header line, in lower case, is read as well.
  Request r = MakeRequest("GET", "/", {{"Cookie", "a=1; session=\"x y\" ; bad; =z"}, {"cookie", "b=2"}});
  // The space before the ";" is trimmed first, so the closing quote is last and the pair can be
  // removed.
  EXPECT_EQ(r.CookieValue("session"), "x y");
  EXPECT_EQ(r.CookieValue("b"), "2");
  EXPECT_FALSE(r.CookieValue("bad").has_value());
  EXPECT_EQ(r.Cookies().size(), 3u);
}

struct User {
  std::string name;
};

// At namespace scope, so that its address, which identifies the kind, stays the same for the whole
// run.
constexpr KeyKind kSequenceKind{"sequence"};

TEST(Request, StoredValuesShadowAndKeepKindsApart) {
  Request r = MakeRequest("GET", "/");
  EXPECT_EQ(r.Value<User>("user"), nullptr);
  r.SetValue("user", User{"a"});
  r.SetValue("user", User{"b"});
  ASSERT_NE(r.Value<User>("user"), nullptr);
  EXPECT_EQ(r.Value<User>("user")->name, "b");
  EXPECT_EQ(r.Value<int>("user"), nullptr);  // another type
  r.SetValue(kSequenceKind, "testsequence", 7);
  // The text key of the same name belongs to the default kind and finds nothing.
  EXPECT_FALSE(r.HasValue("testsequence"));
  ASSERT_NE(r.Value<int>(kSequenceKind, "testsequence"), nullptr);
  EXPECT_EQ(*r.Value<int>(kSequenceKind, "testsequence"), 7);
  // The stored type is now std::optional<User>, so HasValue, which ignores types, is the right
  // question to ask.
  r.SetValue("user", std::optional<User>());  // "none" is a value too
  EXPECT_TRUE(r.HasValue("user"));
}

TEST(Headers, CompareNamesWithoutCase) {
  Headers h;
  h.Add("Set-Cookie", "a=1");
  h.Add("set-cookie", "b=2");
  EXPECT_EQ(h.Values("SET-COOKIE").size(), 2u);
  // Set replaces both lines added above, whatever the case of their names.
  h.Set("SET-COOKIE", "c=3");
  EXPECT_EQ(h.Values("Set-Cookie").size(), 1u);
  EXPECT_EQ(h.Get("set-cookie"), "c=3");
  h.Del("Set-Cookie");
  EXPECT_FALSE(h.Has("Set-Cookie"));
}

TEST(ResponseWriter, ResetDiscardsAHalfBuiltAnswer) {
  testing::RecordingResponse w;
  w.Header().Set("Content-Type", "text/html");
  w.WriteHeader(201);
  w.Write("<p>half");
  w.Reset();
  EXPECT_EQ(w.Status(), 200);
  EXPECT_TRUE(w.Body().empty());
  EXPECT_FALSE(w.Header().Has("Content-Type"));
}

TEST(ResponseWriter, SetsSeveralCookies) {
  testing::RecordingResponse w;
  w.SetCookie({.name = "a", .value = "1", .path = "/", .httpOnly = true, .sameSite = SameSite::kLax});
  // The empty path adds no attribute, and the negative age is written as "Max-Age=0".
  w.SetCookie({.name = "b", .value = "", .maxAge = -1});
  auto cookies = w.Header().Values("Set-Cookie");
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], "a=1; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(cookies[1], "b=; Max-Age=0");
}

TEST(Escape, QueryAndPath) {
  // A query writes a space as "+" and escapes "/"; a path writes "%20" and keeps its slashes.
  EXPECT_EQ(QueryEscape("a b+c/ä"), "a+b%2Bc%2F%C3%A4");
  EXPECT_EQ(PathEscape("/a b/c"), "/a%20b/c");
}

}  // namespace
}  // namespace vnx::platform::http
