/*
 * Exercises the process-wide logger through its public functions, mostly by reading entries back
 * from a ScopedLogCapture. The time stamp with its trailing space takes 20 characters, so tests
 * cut it off with substr(20) and compare the rest. The debug switch is shared by the whole
 * process, which is why the fixture resets it after a test. Plain output to standard error is
 * tested without a capture, and fatal entries in a child process, as they end the process that
 * writes them.
 */
#include "platform/base/log.h"

#include <algorithm>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

class LogTest : public ::testing::Test {
 protected:
  // Runs even when an assertion has ended the test early. With debug left on, the source path
  // would follow the stamp and break the substr(20) comparisons of later tests.
  void TearDown() override { SetLogDebug(false); }
};

TEST_F(LogTest, NormalFormat) {
  ScopedLogCapture capture;
  LogPrint("Using '/srv' as base path.");
  LogPrintf("port {} and {}", 8080, "host");
  LogPrint("ends with newline\n");
  // LogPrint takes its message as it is; braces have a meaning in LogPrintf alone.
  LogPrint("braces {} stay");
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].substr(20), "braces {} stay");
  lines.pop_back();
  std::smatch m;
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, m, kStamp)) << line;
  EXPECT_EQ(lines[0].substr(20), "Using '/srv' as base path.");
  EXPECT_EQ(lines[1].substr(20), "port 8080 and host");
  EXPECT_EQ(lines[2].substr(20), "ends with newline");
  // Lines drops the newline of an entry and Text puts it back, hence the extra character.
  EXPECT_EQ(capture.Text().substr(0, lines[0].size() + 1), lines[0] + "\n");
}

TEST_F(LogTest, TimeIsLocal) {
  ScopedLogCapture capture;
  std::time_t before = std::time(nullptr);
  LogPrint("x");
  std::tm tm{};
  localtime_r(&before, &tm);
  char want[32];
  // Stops after the hour, 14 characters with the colon, so that minutes and seconds passing
  // between the two clock readings do not matter.
  std::strftime(want, sizeof want, "%Y/%m/%d %H:", &tm);
  EXPECT_EQ(capture.Lines().at(0).substr(0, 14), want);
}

TEST_F(LogTest, DebugFormatCarriesTheCallSite) {
  ScopedLogCapture capture;
  SetLogDebug(true);
  EXPECT_TRUE(LogDebug());
  // The logging call must stay on the very next line: even a comment put between the two would
  // make the expected number wrong.
  const int line = __LINE__ + 1;
  LogPrint("first");
  // The same adjacency holds here. LogFormat records the location while the format string is
  // converted at the call, so the entry names this file and not the LogPrintf template in log.h.
  const int line2 = __LINE__ + 1;
  LogPrintf("second {}", 2);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(20), std::string(__FILE__) + ":" + std::to_string(line) + ": first");
  EXPECT_EQ(lines[1].substr(20), std::string(__FILE__) + ":" + std::to_string(line2) + ": second 2");
  EXPECT_EQ(std::string(__FILE__).front(), '/');  // the full path
}

TEST_F(LogTest, MultiLineMessageIsOneEntry) {
  ScopedLogCapture capture;
  LogPrint("line one\nline two");
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "line one\\nline two");
}

TEST_F(LogTest, ControlCharactersAndInvalidUtf8AreEscaped) {
  struct Case {
    std::string message;
    std::string want;
  };
  // The zero byte needs the explicit length of 8, or the message would end after nul. An encoded
  // surrogate is invalid UTF-8 and is escaped byte by byte. One final newline is removed before
  // escaping, so of two the first remains and is written as \n.
  const Case cases[] = {
      {"GET /a\n2026/01/01 00:00:00 admin signed in", "GET /a\\n2026/01/01 00:00:00 admin signed in"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"\xc2\x85next\xc2\x9b", "\\u0085next\\u009b"},         // C1 controls
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\\u2028|\\u2029"},       // line and paragraph separators
      {"bad \xff\xfe and \xc3", "bad \\xff\\xfe and \\xc3"},  // invalid UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                    // a surrogate
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
      {"back\\slash \"quoted\" {} %0A", "back\\slash \"quoted\" {} %0A"},
      {"ends with one newline\n", "ends with one newline"},
      {"ends with two\n\n", "ends with two\\n"},
  };
  // Runs in both formats, since the escaping happens before the pattern adds its prefix and must
  // not depend on it.
  for (bool debug : {false, true}) {
    SetLogDebug(debug);
    for (const auto& c : cases) {
      ScopedLogCapture capture;
      LogPrint(c.message);
      const std::string text = capture.Text();
      // The single newline is the one the formatter puts at the end of the entry; a second would
      // mean that the message broke the line.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      const auto lines = capture.Lines();
      ASSERT_EQ(lines.size(), 1u);
      // Compares the end of the line because the prefix differs between the formats: the debug one
      // has the path and line number after the stamp.
      EXPECT_TRUE(lines[0].ends_with(" " + c.want)) << lines[0];
    }
  }
  // Formatted arguments are escaped the same way.
  SetLogDebug(false);
  ScopedLogCapture capture;
  // The arguments are put into the message first and the result is escaped as a whole, so a line
  // break from an argument cannot get through.
  LogPrintf("Unauthorized access to {}", "/x\r\n2026/01/01 00:00:00 forged");
  EXPECT_EQ(capture.Lines().at(0).substr(20), "Unauthorized access to /x\\r\\n2026/01/01 00:00:00 forged");
}

TEST_F(LogTest, CapturesNest) {
  ScopedLogCapture outer;
  LogPrint("a");
  {
    // The inner capture takes over entirely: b does not reach the outer one, which collects again
    // once this scope ends and so holds a and c.
    ScopedLogCapture inner;
    LogPrint("b");
    EXPECT_EQ(inner.Lines().size(), 1u);
  }
  LogPrint("c");
  ASSERT_EQ(outer.Lines().size(), 2u);
  EXPECT_EQ(outer.Lines()[1].substr(20), "c");
  outer.Clear();
  EXPECT_TRUE(outer.Lines().empty());
}

TEST_F(LogTest, ThreadsWriteWholeEntries) {
  ScopedLogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) LogPrintf("thread {} entry {}", t, i);
    });
  }
  // Joined before reading, so that the count is final: 4 threads with 100 entries make 400.
  for (auto& th : threads) th.join();
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 400u);
  // Anchored at both ends, so two entries mixed into one line would not match. The order among the
  // threads is left open.
  const std::regex entry(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} thread \d entry \d+$)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, entry)) << line;
}

TEST_F(LogTest, WritesToStandardError) {
  ::testing::internal::CaptureStderr();
  LogPrint("to stderr");
  std::string err = ::testing::internal::GetCapturedStderr();
  std::smatch m;
  EXPECT_TRUE(std::regex_search(err, m, kStamp)) << err;
  EXPECT_EQ(err.substr(20), "to stderr\n");
}

TEST(LogDeathTest, FatalExitsWithStatusOne) {
  // The statement runs in a child process, so its exit does not end the test run. Digits are
  // written as [0-9] because \d is not part of the POSIX syntax that death tests may use.
  EXPECT_EXIT(
      LogFatal("The given basepath (x) doesn't contain the required folders."), ::testing::ExitedWithCode(1),
      R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} The given basepath \(x\) doesn't contain the required folders\.)");
  EXPECT_EXIT(LogFatalf("Unable to access given basePath '{}': {}", "/x", "no such file"), ::testing::ExitedWithCode(1),
              "Unable to access given basePath '/x': no such file");
  // Even under a capture the fatal entry goes to standard error.
  EXPECT_EXIT(
      {
        ScopedLogCapture capture;
        LogFatal("seen");
      },
      ::testing::ExitedWithCode(1), "seen");
}

}  // namespace
}  // namespace vnx::platform::base
