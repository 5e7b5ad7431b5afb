/*
 * Checks the page functions, the page trees and PrintTmpl by their results: functions are called
 * directly or through a small tmpl::Set, and whole pages are rendered into a RecordingResponse
 * whose status, headers and body are compared. A page test first makes a request, attaches a user
 * or none to it, takes the context data from that request and then hands both to PrintTmpl. Where
 * a failure must leave a trace, a ScopedLogCapture is opened before the render. The frame of the
 * error pages and the global system settings outlive a single test, so the tests that change them
 * switch them off again.
 */
#include "web/handler/page_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "domain/contextdomain/contextdomain.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/handler/error_pages.h"
#include "web/handler/project_page.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace http = platform::http;
namespace tmpl = platform::tmpl;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The repository's own templates are the base folder's.
class PageTreeTest : public ::testing::Test {
 protected:
  // The pages rendered here come from the real templates, so rewording one of them can fail an
  // expectation below.
  static void SetUpTestSuite() { config::UseSourceTree(); }

  // The user is taken from the request, so AttachUser has to run on r before this.
  static context::Context Data(const http::Request& r) {
    context::Context data = context::New();
    data.WithUserInformation(r);
    return data;
  }

  // AttachUser with nullopt makes this the request of a visitor who is not signed in. The target
  // may carry a query, which the project page test uses to ask for a fragment.
  http::Request AnonymousRequest(std::string target = "/about") {
    http::Request r = http::testing::MakeRequest("GET", std::move(target));
    middleware::AttachUser(r, std::nullopt);
    return r;
  }
};

// Finds the function under the name templates use, so a wrong registration shows up here too. A
// failed call is reported and gives an empty text, which keeps the caller from reading a value
// that does not exist.
std::string Call(std::string_view name, const tmpl::Value& arg) {
  const tmpl::Function& f = DefaultFuncs().at(std::string(name));
  tmpl::Value args[] = {arg};
  base::Result<tmpl::Value> out = f(args);
  EXPECT_TRUE(out.Ok()) << (out.Ok() ? "" : out.Err().Message());
  return out.Ok() ? out->AsString() : "";
}

// The rows cover both ways through Timeago. Years 0 to 9999 take the RFC3339 text cut to 19
// characters, which drops the fraction without rounding: 59.999999999 seconds stay 59. The year
// 10000 has five digits, so a cut at 19 would lose the last digit of the seconds; it goes through
// the layout instead.
TEST(ProvideTimeago, WritesTheInstantInUTC) {
  struct {
    // Date ends in nanoseconds and the zone's offset in seconds. 11:05 at 2 * 3600 is 09:05 in
    // UTC, and 23:30:59 on 6 March at -10 * 3600 is already 09:30:59 on 7 March.
    base::Time time;
    const char* want;
  } cases[] = {
      {base::Time::Date(2018, 3, 7, 9, 5, 0), "2018-03-07T09:05:00+0000"},
      {base::Time::Date(2018, 3, 7, 11, 5, 0, 0, 2 * 3600), "2018-03-07T09:05:00+0000"},
      {base::Time::Date(2018, 3, 6, 23, 30, 59, 999999999, -10 * 3600), "2018-03-07T09:30:59+0000"},
      {base::Time::Date(2025, 12, 31, 23, 59, 59), "2025-12-31T23:59:59+0000"},
      {base::Time(), "0001-01-01T00:00:00+0000"},
      {base::Time::Date(9999, 12, 31, 23, 59, 59, 500000000), "9999-12-31T23:59:59+0000"},
      {base::Time::Date(10000, 1, 2, 3, 4, 5), "10000-01-02T03:04:05+0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("provideTimeago", tmpl::Value(c.time)), c.want);
}

// A string fails the check of the kind, and an empty list fails the check of the count, which has
// to come first because args[0] would not exist.
TEST(ProvideTimeago, RefusesWhatIsNoPointInTime) {
  tmpl::Value args[] = {tmpl::Value("yesterday")};
  EXPECT_FALSE(DefaultFuncs().at("provideTimeago")(args).Ok());
  EXPECT_FALSE(DefaultFuncs().at("provideTimeago")({}).Ok());
}

// The result is a trusted value, so its tags reach the page as tags and are not escaped a second
// time by the template.
TEST_F(PageTreeTest, PrintMarkdownRendersCleanedTrustedHTML) {
  context::Context data;
  data.With("Text", "A **bold** move <script>alert(1)</script>\n\n| a | b |\n|---|---|\n| 1 | 2 |");
  tmpl::Set set;
  set.AddFuncs(DefaultFuncs());
  ASSERT_TRUE(set.Parse("t", "<div>{{printMarkdown .Text}}</div>").Ok());
  base::Result<std::string> html = set.Execute("t", data.Data());
  ASSERT_TRUE(html.Ok()) << html.Err().Message();
  EXPECT_THAT(*html, HasSubstr("<strong>bold</strong>"));
  EXPECT_THAT(*html, HasSubstr("<table>"));
  EXPECT_THAT(*html, Not(HasSubstr("<script")));
  // The script's text has to go as well as its tag. Mere escaping would already remove "<script"
  // from the page but would leave "alert" in it.
  EXPECT_THAT(*html, Not(HasSubstr("alert")));
}

// Names reach links only through pathSegment: whatever they hold, the link
// leads to the name again, and the contextual escaping leaves the escapes
// alone.
TEST_F(PageTreeTest, PathSegmentKeepsEveryNameOneSegmentOfItsLink) {
  // The escape works on bytes, not characters: "ö" is two bytes in UTF-8 and becomes %C3%B6, while
  // "✓" is three and becomes %E2%9C%93. The last row holds only unreserved characters and has to
  // come back unchanged.
  struct Case {
    const char* name;
    const char* href;
  } cases[] = {
      {"Rate 50% ok", "/alice/Rate%2050%25%20ok/"},       {"a/b?c#d", "/alice/a%2Fb%3Fc%23d/"},
      {"Größe ✓", "/alice/Gr%C3%B6%C3%9Fe%20%E2%9C%93/"}, {"\"quoted\" <b>", "/alice/%22quoted%22%20%3Cb%3E/"},
      {"plain-name_1.0~", "/alice/plain-name_1.0~/"},
  };
  tmpl::Set set;
  set.AddFuncs(DefaultFuncs());
  // pathSegment returns an ordinary value, not a trusted one, so the escaping for a quoted href
  // still runs over it. Were that to encode "%" again, "50%" would arrive as 50%2525 and no longer
  // lead to the name.
  ASSERT_TRUE(set.Parse("t", "<a href=\"/alice/{{pathSegment .Name}}/\">x</a>").Ok());
  for (const Case& c : cases) {
    context::Context data;
    data.With("Name", std::string(c.name));
    base::Result<std::string> html = set.Execute("t", data.Data());
    ASSERT_TRUE(html.Ok()) << html.Err().Message();
    EXPECT_EQ(*html, std::string("<a href=\"") + c.href + "\">x</a>") << c.name;
  }
  // Numbers are refused, not turned into text.
  tmpl::Value number[] = {tmpl::Value(3)};
  EXPECT_FALSE(DefaultFuncs().at("pathSegment")(number).Ok());
}

TEST_F(PageTreeTest, FilePathEscapesEverySegmentOfAStoredPath) {
  // Stored paths have no leading "/", the template adds it. In the last row the four separators
  // stay, while the folder "x?y#z" becomes x%3Fy%23z, so neither a query nor a fragment begins
  // inside the path.
  struct Case {
    const char* path;
    const char* src;
  } cases[] = {
      {"data/projects/Rate 50% ok/projectimage/a b.png", "/data/projects/Rate%2050%25%20ok/projectimage/a%20b.png"},
      {"static/img/placeholder.svg", "/static/img/placeholder.svg"},
      {"data/projects/x?y#z/projectimage/p.png", "/data/projects/x%3Fy%23z/projectimage/p.png"},
  };
  tmpl::Set set;
  set.AddFuncs(DefaultFuncs());
  ASSERT_TRUE(set.Parse("t", "<img src=\"/{{filePath .Path}}\">").Ok());
  for (const Case& c : cases) {
    context::Context data;
    data.With("Path", std::string(c.path));
    base::Result<std::string> html = set.Execute("t", data.Data());
    ASSERT_TRUE(html.Ok()) << html.Err().Message();
    EXPECT_EQ(*html, std::string("<img src=\"") + c.src + "\">") << c.path;
  }
}

// No template builds a link from a raw name: every name in an address
// attribute (href, src, action, and the data attributes the page script
// takes addresses from) goes through pathSegment.
TEST(Templates, BuildNoAddressFromARawName) {
  // Group 3 is the quoted value that the loop reads; group 2 is only the alternative inside the
  // data- names. The raw string needs its "re" delimiter because the pattern itself contains a
  // parenthesis followed by a quote.
  const std::regex attribute(R"re((href|src|action|data-[a-z-]*(url|base|leave|href|delete))="([^"]*)")re");
  // Matches {{.Name}} or {{ $p.Project.Owner }}, where the field stands alone. {{pathSegment
  // .Name}} does not match, since the space after the function's name breaks the run of word
  // characters and dots.
  const std::regex rawName(R"re(\{\{\s*\$?[\w.]*\.(Name|Owner|Test|Image)\s*\}\})re");
  // Finds a printf with %s whose first argument is a plain field, as in printf "/%s/" .Name. An
  // argument in parentheses, such as (pathSegment .Name), does not match.
  const std::regex rawBase(R"re(printf "[^"]*%s[^"]*" \$?\.)re");
  int files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(config::SourceDir()) / "templates")) {
    if (entry.path().extension() != ".tmpl") continue;
    ++files;
    std::ifstream in(entry.path());
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The matches point into text, so text must stay unchanged while the loop runs. A
    // default-constructed iterator marks the end.
    for (std::sregex_iterator m(text.begin(), text.end(), attribute), end; m != end; ++m) {
      const std::string value = (*m)[3];
      EXPECT_FALSE(std::regex_search(value, rawName)) << entry.path() << ": " << m->str();
    }
    // Searched in the whole file and not only in the attributes, because a link base may be put
    // into a variable far from the link that uses it.
    EXPECT_FALSE(std::regex_search(text, rawBase)) << entry.path() << ": a link base from raw names";
  }
  // Without this the test would also pass when the folder held no templates and nothing had been
  // looked at.
  EXPECT_GT(files, 20);
}

// The response starts without a status or content type of its own, so this also checks the 200 and
// the header that PrintTmpl fills in.
TEST_F(PageTreeTest, FullPageShowsTheFrameAroundTheTabContent) {
  http::Request r = AnonymousRequest();
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), GetNoSideBarTree().Append({"static/about"}), "header", w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.HeaderValue("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = w.Body();
  EXPECT_THAT(page, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(page, HasSubstr("About Vorantis"));      // tab-content
  EXPECT_THAT(page, HasSubstr("id=\"vnx-sign-in\""));  // sign-in dialog for visitors
  EXPECT_THAT(page, HasSubstr("Vorantis <span class=\"vnx-version\" data-vnx-version>1.6.0-1</span>"));
  EXPECT_THAT(page, Not(HasSubstr("vnx-sidebar")));
}

// The content is the same static/about as in the test before, so the menu can only come from the
// files of the tree.
TEST_F(PageTreeTest, SideBarTreeAddsTheExploreMenu) {
  http::Request r = AnonymousRequest("/explore/projects");
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), GetSideBarTree().Append({"static/about"}), "header", w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_THAT(w.Body(), HasSubstr("aria-label=\"Explore\""));
  EXPECT_THAT(w.Body(), HasSubstr("About Vorantis"));
}

// The print tree has its own entry, "header-print". It appends no modal/sign-in, so even a visitor
// gets no dialog.
TEST_F(PageTreeTest, PrintTreeFramesThePageForPrinting) {
  http::Request r = AnonymousRequest();
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), GetPrintTree().Append({"static/about"}), "header-print", w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_THAT(w.Body(), HasSubstr("data-vnx-print"));
  EXPECT_THAT(w.Body(), HasSubstr("About Vorantis"));
  EXPECT_THAT(w.Body(), Not(HasSubstr("id=\"vnx-sign-in\"")));
}

// The tree holds the sign-in dialog here as well; it is the user in the data that keeps it off the
// page. The display name is an ordinary value, so its angle brackets come out escaped.
TEST_F(PageTreeTest, SignedInUserSeesTheUserMenuAndNoSignInDialog) {
  http::Request r = http::testing::MakeRequest("GET", "/about");
  domain::user::User u;
  u.Name = "alice";
  u.DisplayName = "Alice <Admin>";
  u.IsAdmin = true;
  middleware::AttachUser(r, u);
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), GetNoSideBarTree().Append({"static/about"}), "header", w, r);
  EXPECT_THAT(w.Body(), HasSubstr("data-vnx-signed-in=\"alice\""));
  EXPECT_THAT(w.Body(), HasSubstr("Alice &lt;Admin&gt;"));
  EXPECT_THAT(w.Body(), HasSubstr("href=\"/settings\""));
  EXPECT_THAT(w.Body(), Not(HasSubstr("id=\"vnx-sign-in\"")));
}

// The message's type becomes part of a class name, and its text is escaped like any other value.
TEST_F(PageTreeTest, GlobalMessageIsShownOnEveryPageWhileSwitchedOn) {
  domain::system::SystemSettings s;
  s.IsDisplayGlobalMessage = true;
  s.GlobalMessage = "Upgrade <tonight>";
  s.GlobalMessageType = "system-message-warning";
  domain::contextdomain::SetGlobalSystemSettings(s);
  http::Request r = AnonymousRequest();
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), GetSideBarTree().Append({"static/about"}), "header", w, r);
  EXPECT_THAT(w.Body(), HasSubstr("vnx-global-message--system-message-warning"));
  EXPECT_THAT(w.Body(), HasSubstr("Upgrade &lt;tonight&gt;"));

  // The text stays set and only the switch changes, so its absence below is due to the switch. It
  // also keeps the message out of pages rendered by later tests.
  s.IsDisplayGlobalMessage = false;
  domain::contextdomain::SetGlobalSystemSettings(s);
  http::testing::RecordingResponse off;
  PrintTmpl(Data(r), GetSideBarTree().Append({"static/about"}), "header", off, r);
  EXPECT_THAT(off.Body(), Not(HasSubstr("Upgrade")));
}

TEST_F(PageTreeTest, MissingTemplateGivesThe500AnswerAndNothingOfThePage) {
  // The error page standing alone first: the frame has a "Skip to content"
  // of its own.
  errors::SetPageFrame(nullptr);
  http::Request r = AnonymousRequest();
  http::testing::RecordingResponse w;
  // Opened before the render, because the failure is logged while the answer is made.
  base::ScopedLogCapture log;
  // "header" calls "navbar", which no file of this tree defines.
  PrintTmpl(Data(r), GetBaseTree().Append({"static/header"}), "header", w, r);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_THAT(w.Body(), HasSubstr("We were unable to print the page you requested!"));
  EXPECT_THAT(w.Body(), HasSubstr("issue tracker"));
  EXPECT_THAT(w.Body(), Not(HasSubstr("Skip to content")));  // written before the failing call
  EXPECT_THAT(log.Text(), HasSubstr("Unable to print template \"header\"."));
  // The location is a default argument of PrintTmpl, which is evaluated where the call stands, so
  // the log names this file and not page_tree.cpp.
  EXPECT_THAT(log.Text(), HasSubstr("page_tree_test.cpp"));
  EXPECT_THAT(log.Text(), HasSubstr("Caused by:"));

  // In the frame the answer is the framed error page, and nothing before it.
  errors::SetPageFrame(&FrameErrorPage);
  http::testing::RecordingResponse framed;
  PrintTmpl(Data(r), GetBaseTree().Append({"static/header"}), "header", framed, r);
  // Reset right after the render, since the frame would otherwise stay in place for the tests that
  // follow.
  errors::SetPageFrame(nullptr);
  EXPECT_EQ(framed.Status(), 500);
  EXPECT_THAT(framed.Body(), StartsWith("<!DOCTYPE html>"));
  // The search starts at 1 to skip the doctype found at 0, so a hit would mean a second page in
  // the same body.
  EXPECT_EQ(framed.Body().find("<!DOCTYPE html>", 1), std::string::npos);
  EXPECT_THAT(framed.Body(), HasSubstr("vnx-navbar"));
  EXPECT_THAT(framed.Body(), HasSubstr("We were unable to print the page you requested!"));
}

// The repository's error dialog is read without functions by the error
// answers; a fragment whose first file it is still carries them. And a
// page whose files cannot be put together is a page that cannot be
// printed, not a crash.
TEST_F(PageTreeTest, AFragmentStartingWithTheErrorDialogCarriesTheFunctions) {
  (void)templates::Load({"modal/error"}).Get();
  http::Request r = AnonymousRequest("/about?fragment=true");
  // Both names need escaping: "ann lee" becomes ann%20lee and "A/B" becomes A%2FB, which the link
  // below can show only if the functions are there.
  tmpl::Value project = tmpl::Value(tmpl::Map{{"Owner", tmpl::Value("ann lee")}, {"Name", tmpl::Value("A/B")}});
  context::Context data = Data(r);
  data.With("Project", project).With("SettingsIdentifier", std::string("Project"));
  http::testing::RecordingResponse w;
  PrintTmpl(data, GetBaseTree().Append({"modal/error", "tab-project/settings/settings-nav-projects"}), "settings-nav",
            w, r);
  EXPECT_EQ(w.Status(), 200) << w.Body();
  EXPECT_THAT(w.Body(), HasSubstr("/ann%20lee/A%2FB/settings/"));
}

// Whatever the page below a project, a fragment request gets its files
// alone, and any other request the frame the page is shown in.
TEST_F(PageTreeTest, AProjectPageIsItsFilesAloneForAFragmentAndFramedOtherwise) {
  // The values "true" and "1" ask for a fragment, "yes" does not and gets the frame. The rows for
  // Print and ProjectTabs also check that neither frame brings in templates of the other.
  const struct {
    const char* target;
    FullPage full;
    std::string_view entry;
    std::vector<std::string> frame;  // defined by the frame's files
    std::vector<std::string> absent;
  } cases[] = {
      {"/p/members/", FullPage::ProjectTabs, "header", {"header", "content"}, {"header-print", "content-print"}},
      {"/p/members/?fragment=true", FullPage::ProjectTabs, "tab-content", {}, {"header", "content", "header-print"}},
      {"/p/members/?fragment=yes", FullPage::ProjectTabs, "header", {"header", "content"}, {"header-print"}},
      {"/p/members/", FullPage::Print, "header-print", {"header-print", "content-print"}, {"header", "content"}},
      {"/p/members/?fragment=1", FullPage::Print, "tab-content", {}, {"header", "header-print", "content-print"}},
  };
  for (const auto& c : cases) {
    const PageTree page = ProjectPageTree(AnonymousRequest(c.target), {"tab-project/members/members"}, c.full);
    EXPECT_EQ(page.entry, c.entry) << c.target;
    // Has to stop the test, because a tree that failed can still answer Lookup with a value, and
    // the checks below would then prove nothing.
    ASSERT_EQ(page.tree.Failure(), nullptr) << c.target;
    EXPECT_TRUE(page.tree.Lookup("tab-content").has_value()) << c.target;
    for (const std::string& name : c.frame) EXPECT_TRUE(page.tree.Lookup(name).has_value()) << c.target << " " << name;
    for (const std::string& name : c.absent)
      EXPECT_FALSE(page.tree.Lookup(name).has_value()) << c.target << " " << name;
  }
}

// One missing file fails the whole tree, although static/about exists and the frame is complete.
TEST_F(PageTreeTest, AMissingFileIsAPageThatCannotBePrinted) {
  http::Request r = AnonymousRequest();
  http::testing::RecordingResponse w;
  base::ScopedLogCapture log;
  PrintTmpl(Data(r), GetNoSideBarTree().Append({"static/about", "no/such/page"}), "header", w, r);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_THAT(w.Body(), HasSubstr("We were unable to print the page you requested!"));
  EXPECT_THAT(log.Text(), HasSubstr("Unable to print template \"header\"."));
  EXPECT_THAT(log.Text(), HasSubstr("no/such/page.tmpl"));
  // Lookup passes the failure on in the tree it returns instead of giving nullopt. PrintTmpl
  // without an entry must then not ask for the name of the main template; it uses an empty one and
  // answers 500.
  std::optional<templates::LoadedTemplate> looked = GetBaseTree().Append({"no/such/page"}).Lookup("tab-content");
  ASSERT_TRUE(looked.has_value());
  http::testing::RecordingResponse lookedUp;
  PrintTmpl(Data(r), *looked, lookedUp, r);
  EXPECT_EQ(lookedUp.Status(), 500);
  EXPECT_THAT(lookedUp.Body(), HasSubstr("We were unable to print the page you requested!"));
}

// A base tree has no files, so "tab-content" is not defined. With a text as target there is no
// status to set, and the caller learns of the failure only from the body and the log.
TEST_F(PageTreeTest, FailureIntoATextLogsAndWritesTheErrorBody) {
  http::Request r = AnonymousRequest();
  base::ScopedLogCapture log;
  std::string out;
  PrintTmpl(Data(r), GetBaseTree(), "tab-content", out, r);
  EXPECT_THAT(out, HasSubstr("We were unable to print the page you requested!"));
  EXPECT_THAT(log.Text(), HasSubstr("Unable to print template \"tab-content\"."));
}

// Lookup makes the named template the main one, and PrintTmpl without an entry renders that, so
// the content comes without its frame.
TEST_F(PageTreeTest, LookedUpTemplateRendersAsItsOwnMainTemplate) {
  http::Request r = AnonymousRequest();
  std::optional<templates::LoadedTemplate> content = GetNoSideBarTree().Append({"static/about"}).Lookup("tab-content");
  ASSERT_TRUE(content.has_value());
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), *content, w, r);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_THAT(w.Body(), HasSubstr("About Vorantis"));
  EXPECT_THAT(w.Body(), Not(HasSubstr("<!DOCTYPE html>")));
}

// The content files of both frames define "content", and the one appended later wins. The order of
// Append calls therefore decides what a page shows.
TEST_F(PageTreeTest, LaterFileReplacesAFrameDefinition) {
  http::Request r = AnonymousRequest();
  auto tree = GetBaseTree()
                  .Append({"static/content-no-sidebar"})
                  .Append({"static/content-sidebar", "explore/menu-explore", "static/about"});
  http::testing::RecordingResponse w;
  PrintTmpl(Data(r), tree, "content", w, r);
  EXPECT_THAT(w.Body(), HasSubstr("vnx-sidebar"));
}

}  // namespace
}  // namespace vnx::web::handler
