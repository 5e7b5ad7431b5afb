/*
 * Writes small template files into a temporary base folder, loads them through Load, Get and
 * Append, and compares what the resulting sets print. The configuration has to point at that
 * folder before the first load, which the suite's setup sees to. Because cached files outlive a
 * test, a file's text counts only up to its first successful load. FileReads counts for the whole
 * process, so tests compare it with a value taken just before. Load and Get throw a failure, while
 * a tree's Append keeps it for later calls.
 */
#include "web/templates/templates.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"

namespace vnx::web::templates {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A base folder of its own for the test binary; the cache lives for the
// whole process, so every test uses names of its own.
class TemplatesTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The process id in the folder name keeps test binaries running
  // side by side out of each other's files.
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("vnx-templates-" + std::to_string(getpid())));
    fs::create_directories(*root_ / "templates");
    fs::create_directories(*root_ / "static");
    config::Configuration c = config::DefaultConfiguration();
    c.BasePath = root_->string();
    config::SetConfigurationForTesting(c);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  // Creates missing parent folders, so names may contain slashes, and replaces a file that exists.
  // The stream is a temporary that closes at the end of its statement, so the text is written out
  // before a test loads it.
  static void Write(const std::string& name, const std::string& text) {
    fs::path file = *root_ / "templates" / (name + ".tmpl");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // Turns a failed execution into an "ERROR: " string, so that a comparison with the expected
  // output fails and shows the message.
  static std::string Run(const tmpl::Set& set, std::string_view name, const tmpl::Value& data = {}) {
    auto out = set.Execute(name, data);
    return out.Ok() ? *out : "ERROR: " + out.Err().Message();
  }

  static fs::path* root_;
};
fs::path* TemplatesTest::root_ = nullptr;

TEST_F(TemplatesTest, LoadReadsTheFileOnce) {
  Write("error", "<p>{{.}}</p>");
  int64_t before = FileReads();
  tmpl::Set first = Load({"error"}).Get();
  EXPECT_EQ(FileReads(), before + 1);
  Write("error", "changed on disk");
  tmpl::Set second = Load({"error"}).Get();
  EXPECT_EQ(FileReads(), before + 1);
  EXPECT_EQ(second.Name(), "error.tmpl");
  EXPECT_EQ(Run(second, "error.tmpl", "x"), "<p>x</p>");
}

TEST_F(TemplatesTest, NamesWithFoldersReadFilesInSubfolders) {
  Write("tab-project/testcases/show", "{{define \"tab-content\"}}the case{{end}}");
  tmpl::Set set = Get({"tab-project/testcases/show"});
  EXPECT_EQ(set.Name(), "show.tmpl");
  EXPECT_EQ(Run(set, "tab-content"), "the case");
}

TEST_F(TemplatesTest, LaterFilesReplaceDefinitionsOfEarlierOnes) {
  Write("order/frame",
        "{{define \"title\"}}frame{{end}}{{define \"body\"}}frame body{{end}}"
        "{{define \"page\"}}{{template \"title\"}}|{{template \"body\"}}{{end}}");
  Write("order/first", "{{define \"title\"}}first{{end}}");
  // The blank body here does not replace the frame's: a definition of nothing but white space
  // leaves the earlier one in place, so only the title changes to "second".
  Write("order/second", "{{define \"title\"}}second{{end}}{{define \"body\"}} {{end}}");
  LoadedTemplate tree = Load({"order/frame"}).Append({"order/first", "order/second"});
  EXPECT_EQ(Run(tree.Get(), "page"), "second|frame body");
  EXPECT_EQ(Run(Get({"order/second", "order/first", "order/frame"}), "page"), "frame|frame body");
}

TEST_F(TemplatesTest, MissingFileAbortsAndIsNotCached) {
  try {
    (void)Load({"later/created"});
    FAIL() << "no abort";
  } catch (const platform::base::AbortWithError& abort) {
    EXPECT_THAT(abort.Err().Message(), HasSubstr("later/created.tmpl"));
  }
  // The same name is used again: had the failure been cached, this load would abort too.
  Write("later/created", "now here");
  EXPECT_EQ(Run(Load({"later/created"}).Get(), "created.tmpl"), "now here");
}

TEST_F(TemplatesTest, ParseErrorsAbortWithFileAndLine) {
  Write("broken/syntax", "line 1\n{{if .X}}\n");
  try {
    (void)Get({"broken/syntax"});
    FAIL() << "no abort";
  } catch (const platform::base::AbortWithError& abort) {
    EXPECT_THAT(abort.Err().Message(), HasSubstr("templates/broken/syntax.tmpl:2: unexpected EOF in if"));
  }
}

TEST_F(TemplatesTest, ConcurrentFirstUsesParseOnce) {
  Write("busy/page", "{{define \"row\"}}r{{end}}busy");
  int64_t before = FileReads();
  std::vector<std::thread> threads;
  std::vector<std::string> outs(8);
  // Each thread writes only its own element of outs, which keeps its size while they run, so no
  // lock is needed.
  for (size_t i = 0; i < outs.size(); ++i)
    threads.emplace_back([&, i] { outs[i] = Run(Load({"busy/page"}).Get(), "page.tmpl"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(FileReads(), before + 1);
  for (const std::string& out : outs) EXPECT_EQ(out, "busy");
}

TEST_F(TemplatesTest, LookupFindsDefinedNamesOnly) {
  Write("lookup/page", "{{define \"inner\"}}inner {{template \"leaf\"}}{{end}}{{define \"leaf\"}}leaf{{end}}");
  LoadedTemplate tree = Load({"lookup/page"});
  EXPECT_FALSE(tree.Lookup("undefined").has_value());
  std::optional<LoadedTemplate> inner = tree.Lookup("inner");
  ASSERT_TRUE(inner.has_value());
  // Executed without a name, the set prints its main template, here inner; leaf must have come
  // along for the call inside it.
  tmpl::Set set = inner->Get();
  std::string out;
  ASSERT_TRUE(set.Execute(tmpl::Value(), out).Ok());
  EXPECT_EQ(out, "inner leaf");
}

TEST_F(TemplatesTest, FunctionsCarryIntoAppendedFiles) {
  Write("funcs/page", "{{define \"page\"}}{{shout \"hi\"}}{{end}}");
  tmpl::FuncMap funcs{{"shout", [](tmpl::Args a) -> tmpl::Result { return tmpl::Value(a[0].Print() + "!"); }}};
  // Funcs comes before Append because a file calling a function the tree does not have yet could
  // not be combined into it.
  LoadedTemplate tree = Load({}).Funcs(funcs).Append({"funcs/page"});
  EXPECT_EQ(Run(tree.Get(), "page"), "hi!");
  EXPECT_EQ(Run(tree.Clone().Get(), "page"), "hi!");

  // The file, cached with its call of shout, cannot join a set without it:
  // the tree keeps the failure, and its set cannot be had.
  platform::base::ScopedLogCapture log;
  LoadedTemplate without = Load({}).Append({"funcs/page"});
  ASSERT_NE(without.Failure(), nullptr);
  EXPECT_THAT(without.Failure()->Message(), HasSubstr("\"shout\""));
  EXPECT_THROW((void)without.Get(), platform::base::AbortWithError);
  EXPECT_NE(without.Append({"order/first"}).Failure(), nullptr);
  ASSERT_TRUE(without.Lookup("page").has_value());
  EXPECT_NE(without.Lookup("page")->Failure(), nullptr);
  // One line for the whole sequence: the later Append, Get and Lookup calls pass the kept failure
  // on without logging it again.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_THAT(log.Lines()[0], HasSubstr("Failed to combine templates"));
  EXPECT_THAT(log.Lines()[0], HasSubstr("\"shout\""));
  EXPECT_THROW((void)Get({"funcs/page"}), platform::base::AbortWithError);
}

// A cached file is the same whoever read it first: a file first read for a
// set without functions (as the error dialog is) still starts a set with
// functions whose later files call them, and the other way round.
TEST_F(TemplatesTest, ACachedFileDoesNotDependOnWhoReadItFirst) {
  tmpl::FuncMap funcs{{"shout", [](tmpl::Args a) -> tmpl::Result { return tmpl::Value(a[0].Print() + "!"); }}};
  auto withFuncs = [&](const std::string& plain, const std::string& calling) {
    return Load({}).Funcs(funcs).Append({plain, calling});
  };
  for (const std::string order : {"plain-first", "funcs-first"}) {
    // The order is part of the names, so each round starts with files not yet cached. In the
    // second round the tree with functions reads the dialog first.
    const std::string plain = "first/" + order + "-dialog";
    const std::string calling = "first/" + order + "-nav";
    Write(plain, "<p>{{.}}</p>");
    Write(calling, "{{define \"nav\"}}{{shout \"nav\"}}{{end}}");
    if (order == "plain-first") {
      EXPECT_EQ(Run(Load({plain}).Get(), "plain-first-dialog.tmpl", "x"), "<p>x</p>");
    }
    LoadedTemplate tree = withFuncs(plain, calling);
    // The message is evaluated only when the check fails, so Failure() is not null there.
    ASSERT_EQ(tree.Failure(), nullptr) << order << ": " << tree.Failure()->Message();
    EXPECT_EQ(Run(tree.Get(), "nav"), "nav!") << order;
    tmpl::Set base;
    base.AddFuncs(funcs);
    // The set takes the name of the first file added, not the last: "first/plain-first-dialog"
    // gives "plain-first-dialog.tmpl".
    EXPECT_EQ(Append(&base, {plain, calling}).Name(), plain.substr(plain.find('/') + 1) + ".tmpl") << order;
    // The file read with functions joins a set without them, as it calls none.
    tmpl::Set bare = Load({plain}).Get();
    EXPECT_EQ(Run(bare, bare.Name(), "y"), "<p>y</p>") << order;
    EXPECT_TRUE(bare.Funcs().empty()) << order;
  }
}

TEST_F(TemplatesTest, CallsOfFunctionsTheSetLacksAbort) {
  Write("funcs/unknown", "{{nosuch}}");
  EXPECT_THROW((void)Load({"funcs/unknown"}), platform::base::AbortWithError);
}

}  // namespace
}  // namespace vnx::web::templates
