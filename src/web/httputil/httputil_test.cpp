/*
 * Pins down the exact text that the helpers put into headers and logs, using requests and a
 * recording response built in memory. The dump tests look both ways: the masked form must appear,
 * and the secret must appear nowhere. They also read the request again afterwards, to show that
 * dumping leaves it usable.
 */
#include "web/httputil/httputil.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/testing.h"

namespace vnx::web::httputil {
namespace {

using platform::http::testing::MakeFormPost;
using platform::http::testing::MakeRequest;
using platform::http::testing::RecordingResponse;

TEST(SetHeaderValue, EncodesAndReplaces) {
  RecordingResponse w;
  SetHeaderValue(w, "newName", "old");
  // The second call must replace "old", hence the single value expected below. The CR LF in the
  // text must arrive as %0D%0A instead of opening a header named X.
  SetHeaderValue(w, "newName", "Test case 1+1\r\nX: y");
  EXPECT_EQ(w.Header().Values("newName").size(), 1u);
  EXPECT_EQ(w.HeaderValue("newName"), "Test%20case%201%2B1%0D%0AX%3A%20y");
}

TEST(IsFragmentRequest, ReadsTheFormValueAsABoolean) {
  struct Case {
    const char* target;
    bool expected;
  } cases[] = {{"/x?fragment=true", true}, {"/x?fragment=1", true},   {"/x?fragment=True", true},
               {"/x?fragment=yes", false}, {"/x?fragment=", false},   {"/x", false},
               {"/x?fragment=0", false},   {"/x?fragment=TRUE", true}};
  for (const auto& c : cases) {
    auto r = MakeRequest("GET", c.target);
    EXPECT_EQ(IsFragmentRequest(r), c.expected) << c.target;
  }
  // A literal nullptr selects the pointer overload, the one that has to cope with having no
  // request.
  EXPECT_FALSE(IsFragmentRequest(nullptr));
  EXPECT_TRUE(IsFragmentRequest(MakeFormPost("/x", "fragment=true")));
  // The query says true and the body false, so a false result proves that the body wins.
  EXPECT_FALSE(IsFragmentRequest(MakeFormPost("/x?fragment=true", "fragment=false")));  // body first
}

TEST(DumpRequest, ShowsTheWireFormWithoutCredentials) {
  // Passwords sit in the query and the body, some under encoded names: "my%20password" and
  // "NEW%5FPASSWORD" must be recognised once decoded, yet appear in the dump in their encoded
  // spelling.
  auto r = MakeRequest("POST", "/signin?inputPassword=q1&next=%2F&my%20password=q2",
                       {{"Content-Type", "application/x-www-form-urlencoded"},
                        {"Cookie", "session=secret-cookie"},
                        {"Authorization", "Basic c2VjcmV0"}},
                       "inputIdentifier=alice&inputPassword=hunter2&NEW%5FPASSWORD=hunter3&remember=on");
  std::string dump = DumpRequest(r);
  EXPECT_TRUE(dump.starts_with("POST /signin?inputPassword=********&next=%2F&my%20password=******** HTTP/1.1\r\n"))
      << dump;
  EXPECT_NE(dump.find("Cookie: ********\r\n"), std::string::npos);
  EXPECT_NE(dump.find("Authorization: ********\r\n"), std::string::npos);
  EXPECT_NE(dump.find("\r\n\r\ninputIdentifier=alice&inputPassword=********&NEW%5FPASSWORD=********&remember=on"),
            std::string::npos)
      << dump;
  // Searches for fragments, so "hunter" covers both body passwords at once.
  for (const char* secret : {"hunter", "q1", "q2", "secret", "c2VjcmV0"}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
  }
  // The request is untouched and its body still readable.
  EXPECT_EQ(r.FormValue("inputPassword"), "hunter2");
}

TEST(DumpRequest, MasksPasswordsOfMultipartForms) {
  std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"inputIdentifier\"\r\n\r\nalice\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"inputPassword\"\r\n\r\nhunter2\r\n--b--\r\n";
  auto r = MakeRequest("POST", "/signin", {{"Content-Type", "multipart/form-data; boundary=b"}}, body);
  std::string dump = DumpRequest(r);
  // A field with an ordinary name keeps its content, so the masking is shown to be selective.
  EXPECT_NE(dump.find("\r\n\r\nalice\r\n"), std::string::npos) << dump;
  // The boundary directly after the mask shows that copying resumes at the end of the masked
  // content.
  EXPECT_NE(dump.find("name=\"inputPassword\"\r\n\r\n********\r\n--b--"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("hunter2"), std::string::npos) << dump;
  // A body that is no multipart body shows nothing of itself.
  for (const char* type : {"multipart/form-data; boundary=other", "multipart/form-data"}) {
    // The first type names a boundary that the body does not use, the second names none.
    auto broken = MakeRequest("POST", "/signin", {{"Content-Type", type}}, body);
    EXPECT_EQ(DumpRequest(broken).find("hunter2"), std::string::npos) << type;
  }
  EXPECT_EQ(r.FormValue("inputPassword"), "hunter2");
}

TEST(DumpRequest, CutsLongBodies) {
  auto r = MakeRequest("PUT", "/x", {{"Content-Type", "application/json"}}, std::string(10000, 'a'));
  std::string dump = DumpRequest(r);
  // Exactly 4096 letters may survive: the run must be followed by the marker, and the next check
  // rules out a run of 4097.
  EXPECT_NE(dump.find(std::string(4096, 'a') + "\n[... body cut after 4096 of 10000 bytes]"), std::string::npos);
  EXPECT_EQ(dump.find(std::string(4097, 'a')), std::string::npos);
  EXPECT_EQ(r.Body().size(), 10000u);
}

TEST(AttachmentDisposition, QuotesTheFallbackAndEncodesTheNameAsItIs) {
  struct Case {
    std::string name;
    std::string want;
  };
  // "Über" shows the difference between the two forms: one "_" for the character in the quoted
  // name, but two escapes, %C3%9C, for its UTF-8 bytes in the other. The semicolon may stand
  // inside quotes and is encoded outside them, and CR LF gives two underscores.
  for (const Case& c : std::vector<Case>{
           {"plain.json", "attachment; filename=\"plain.json\"; filename*=UTF-8''plain.json"},
           {"say \"hi\"\\.json",
            "attachment; filename=\"say \\\"hi\\\"\\\\.json\"; filename*=UTF-8''say%20%22hi%22%5C.json"},
           {"Über;x.json", "attachment; filename=\"_ber;x.json\"; filename*=UTF-8''%C3%9Cber%3Bx.json"},
           {"a\r\nb", "attachment; filename=\"a__b\"; filename*=UTF-8''a%0D%0Ab"},
       }) {
    EXPECT_EQ(AttachmentDisposition(c.name), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vnx::web::httputil
