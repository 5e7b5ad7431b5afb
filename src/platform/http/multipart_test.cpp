/*
 * Holds the multipart reader to account at three depths: the Content-Type value, the body cut into
 * parts, and the form values that a Request gives for such a body. The first two are tables of
 * inputs with their expected results, and Names turns a list of parts into one string so that a
 * case can state its whole outcome. Size is tested apart, with many small parts and with one large
 * one. The last test goes through Request, where values from the body and from the query meet.
 */
#include "platform/http/multipart.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/testing.h"

namespace vnx::platform::http {
namespace {

// Where the boundary is repeated the first one counts, so "boundary=x; boundary=y" gives "x". An
// unclosed quote, a parameter without "=", a character outside the allowed set or a blank at the
// end makes the type malformed, not kNone, because the media type itself did match.
TEST(ParseMultipartType, FindsTheBoundary) {
  const struct {
    const char* contentType;
    MultipartType::Kind kind;
    // Empty in each case that is not kForm: the parser fills in the boundary only after it has
    // passed every check.
    const char* boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", MultipartType::kForm, "abc"},
      {"Multipart/Form-Data;boundary=\"a b:c\"", MultipartType::kForm, "a b:c"},
      {"multipart/form-data; charset=utf-8; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW", MultipartType::kForm,
       "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
      {"multipart/form-data; boundary=x; boundary=y", MultipartType::kForm, "x"},
      {"application/x-www-form-urlencoded", MultipartType::kNone, ""},
      {"multipart/mixed; boundary=abc", MultipartType::kNone, ""},
      {"", MultipartType::kNone, ""},
      {"multipart/form-data", MultipartType::kMalformed, ""},
      {"multipart/form-data; boundary=", MultipartType::kMalformed, ""},
      {"multipart/form-data; boundary=\"abc", MultipartType::kMalformed, ""},
      {"multipart/form-data; boundary=a<b", MultipartType::kMalformed, ""},
      {"multipart/form-data; boundary=\"ends with blank \"", MultipartType::kMalformed, ""},
      {"multipart/form-data; noequals", MultipartType::kMalformed, ""},
  };
  for (const auto& c : cases) {
    MultipartType t = ParseMultipartType(c.contentType);
    EXPECT_EQ(t.kind, c.kind) << c.contentType;
    EXPECT_EQ(t.boundary, c.boundary) << c.contentType;
  }
  // The limit from both sides: 70 characters are still a usable boundary, 71 are malformed.
  EXPECT_EQ(ParseMultipartType("multipart/form-data; boundary=" + std::string(70, 'b')).kind, MultipartType::kForm);
  EXPECT_EQ(ParseMultipartType("multipart/form-data; boundary=" + std::string(71, 'b')).kind,
            MultipartType::kMalformed);
}

// Writes each part as "name=content;", with "(file)" after the name of an upload, in the order of
// the list. One comparison thus covers names, file flags, contents, count and order; a list
// without parts gives "".
std::string Names(const std::vector<MultipartPart>& parts) {
  std::string out;
  for (const auto& p : parts) out += p.name + (p.isFile ? "(file)" : "") + "=" + std::string(p.content) + ";";
  return out;
}

// The line end before a delimiter belongs to the delimiter, so a file sent as "\x89PNG\r\n" keeps
// its own line end and loses only the second one. In the lookalike case "--b" opens the content
// without a line end of its own before it, "\r\n-b" lacks a dash, and "\r\n--bx" goes on with a
// letter, so all three stay content.
TEST(ParseMultipart, ReadsFieldsAndFilesAsBrowsersSendThem) {
  const struct {
    const char* what;
    // A std::string because the case over the header limit builds its body at run time.
    std::string body;
    const char* parts;  // nullptr: malformed
  } cases[] = {
      {"two fields",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b\r\n"
       "Content-Disposition: form-data; name=\"b\"\r\n\r\nx y\r\n--b--\r\n",
       "a=1;b=x y;"},
      {"a file and a field",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\n"
       "Content-Type: image/png\r\n\r\n\x89PNG\r\n\r\n--b\r\n"
       "content-disposition: FORM-DATA; name=n\r\n\r\nv\r\n--b--",
       "f(file)=\x89PNG\r\n;n=v;"},
      {"preamble, padding and epilogue",
       "ignored\r\n--b  \r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n"
       "\r\n--b--\r\nepilogue",
       "a=;"},
      {"contents with lookalike delimiters",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--b\r\n-b\r\n--bx"
       "\r\n--b--",
       "a=--b\r\n-b\r\n--bx;"},
      {"quotes and semicolons in names", "--b\r\nContent-Disposition: form-data; name=\"a;%22b\\\"\r\n\r\n1\r\n--b--",
       "a;%22b\\=1;"},
      {"parts without a form-data name are left out",
       "--b\r\n\r\nnoheader\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\n"
       "Content-Disposition: attachment; name=\"z\"\r\n\r\nz\r\n--b\r\nContent-Disposition: "
       "form-data\r\n\r\ny\r\n--b--",
       ""},
      {"no parts at all", "--b--", ""},
      {"empty body", "", nullptr},
      {"only the close: all preamble", "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--", ""},
      {"no delimiter", "a=1&b=2", nullptr},
      {"no closing delimiter", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1", nullptr},
      {"closing delimiter cut short", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--", nullptr},
      {"header block without its end", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n1\r\n--b--", nullptr},
      {"a line that is no header field", "--b\r\nnot a header\r\n\r\n1\r\n--b--", nullptr},
      {"an unclosed quote", "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--b--", nullptr},
      {"a lookalike first delimiter is preamble",
       "--bjunk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--", ""},
      {"a header block over the limit",
       "--b\r\nX-Pad: " + std::string(20000, 'p') + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--",
       nullptr},
  };
  for (const auto& c : cases) {
    // The contents are views into c.body, which lives in the table, so they can still be read
    // below.
    auto parts = ParseMultipart(c.body, "b");
    // A null expectation means that no list comes back at all; "" means a well-formed body whose
    // list is empty. The two must not be mixed up in a new case.
    if (c.parts == nullptr) {
      EXPECT_FALSE(parts.has_value()) << c.what;
    } else {
      // Fatal, since the next line dereferences the result.
      ASSERT_TRUE(parts.has_value()) << c.what;
      EXPECT_EQ(Names(*parts), c.parts) << c.what;
    }
  }
  // An empty boundary is refused before the body is looked at.
  EXPECT_FALSE(ParseMultipart("--\r\n\r\n--", "").has_value());
}

// Many tiny parts, and one huge part, cost a pass over the body each.
TEST(ParseMultipart, ManyPartsOrOneLargeOneAreReadWhole) {
  std::string many;
  for (int i = 0; i < 20000; ++i)
    many += "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n" + std::to_string(i) + "\r\n";
  // The line end after the last number completes this closing delimiter, just as each part's line
  // end begins the delimiter of the next one.
  many += "--b--";
  auto parts = ParseMultipart(many, "b");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 20000u);
  // The numbers run from 0, so the last of 20000 parts holds 19999; this shows that the order is
  // kept to the end.
  EXPECT_EQ(parts->back().content, "19999");

  // The content is 8 MiB of dashes, the character that boundaries lead with. A delimiter needs a
  // line end first, so none is found before the real one.
  std::string large =
      "--b\r\nContent-Disposition: form-data; name=\"big\"\r\n\r\n" + std::string(8 << 20, '-') + "\r\n--b--";
  auto one = ParseMultipart(large, "b");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->at(0).content.size(), std::size_t(8 << 20));
}

// The body repeats "q" from the query and carries a file, to show which source wins and what is
// kept out of the form values.
TEST(RequestForm, ReadsMultipartBodiesLikeUrlencodedOnes) {
  std::string body =
      "--xyz\r\nContent-Disposition: form-data; name=\"inputIdentifier\"\r\n\r\nann lee\r\n"
      "--xyz\r\nContent-Disposition: form-data; name=\"inputPassword\"\r\n\r\ncorrect horse\r\n"
      "--xyz\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n\r\nfile bytes\r\n"
      "--xyz\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nfrom body\r\n--xyz--\r\n";
  Request r = testing::MakeRequest("POST", "/signin?q=from+query&only=query",
                                   {{"Content-Type", "multipart/form-data; boundary=xyz"}}, body);
  EXPECT_FALSE(r.FormMalformed());
  EXPECT_EQ(r.FormValue("inputIdentifier"), "ann lee");
  EXPECT_EQ(r.PostFormValue("inputPassword"), "correct horse");
  // Both sources carry "q", and the body's value comes first; "only" is missing from the body and
  // is taken from the query.
  EXPECT_EQ(r.FormValue("q"), "from body");
  EXPECT_EQ(r.FormValue("only"), "query");
  // The file part has a name, yet it is not offered as a form value.
  EXPECT_FALSE(r.HasFormValue("upload"));

  // The first type names a boundary that never occurs in the body, the second names none. Either
  // way the posted form is malformed and empty, while the query stays readable.
  for (const char* type : {"multipart/form-data; boundary=other", "multipart/form-data"}) {
    Request bad = testing::MakeRequest("POST", "/signin?q=1", {{"Content-Type", type}}, body);
    EXPECT_TRUE(bad.FormMalformed()) << type;
    EXPECT_TRUE(bad.PostForm().Empty()) << type;
    EXPECT_EQ(bad.FormValue("q"), "1") << type;
  }
  // A body of another type is no malformed form, even though "{" is not complete JSON either.
  Request json = testing::MakeRequest("POST", "/x", {{"Content-Type", "application/json"}}, "{");
  EXPECT_FALSE(json.FormMalformed());
  EXPECT_TRUE(json.PostForm().Empty());
}

}  // namespace
}  // namespace vnx::platform::http
