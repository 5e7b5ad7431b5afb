/*
 * Checks the option parser from argument texts to stored variables, error texts and usage listing,
 * then the same parser behind the configuration source. The table-driven cases build a fresh
 * option set for each run, because a set keeps its parse results and its variables keep their
 * values. Output goes to a string stream or is switched off, except in the death tests, which
 * match what the dying process writes to standard error.
 */
#include "quindle/sources/flag/flag_set.h"

#include <sstream>

#include <gtest/gtest.h>

#include "quindle/quindle.h"
#include "quindle/sources/flag/flag.h"

namespace vnx::quindle::sources::flag {
namespace {

// An option set like the server's: a text, a number and a switch.
struct Options {
  // Starts at a text no case expects, so a passing "" proves that StringVar stored its default in
  // the variable.
  std::string host = "unset";
  int32_t port = 0;
  bool debug = false;
  std::ostringstream output;
  FlagSet set{"vnx", ErrorHandling::kContinueOnError};

  // The set keeps the addresses of these members, so an Options object has to stay where it was
  // built.
  Options() {
    set.SetOutput(&output);
    set.StringVar(host, "host", "", "the host");
    set.IntVar(port, "port", 8080, "the port");
    set.BoolVar(debug, "debug", false, "more output");
  }
};

TEST(FlagSet, ParsesTheOptionForms) {
  struct Case {
    std::vector<std::string> args;
    std::string host;
    int32_t port;
    bool debug;
    std::vector<std::string> rest;
  };
  // In {"-port=5", "rest", "-port=6"}, 5 is stored, then "rest" has no dash and ends the options,
  // so port stays 5 and both remaining texts are left over. With "--" in its place the marker
  // itself is consumed and just "-port=6" is left.
  const Case cases[] = {
      {{}, "", 8080, false, {}},
      {{"-port=1"}, "", 1, false, {}},
      {{"--port=2"}, "", 2, false, {}},
      {{"-port", "3"}, "", 3, false, {}},
      {{"--port", "4"}, "", 4, false, {}},
      {{"-host", "-port"}, "-port", 8080, false, {}},  // the next argument is the value
      {{"-host="}, "", 8080, false, {}},
      {{"-host=a=b"}, "a=b", 8080, false, {}},
      {{"-debug"}, "", 8080, true, {}},
      {{"--debug"}, "", 8080, true, {}},
      {{"-debug=true"}, "", 8080, true, {}},
      {{"-debug=false"}, "", 8080, false, {}},
      {{"-debug", "false"}, "", 8080, true, {"false"}},  // a switch takes no separate value
      {{"-port=5", "rest", "-port=6"}, "", 5, false, {"rest", "-port=6"}},
      {{"-port=5", "--", "-port=6"}, "", 5, false, {"-port=6"}},
      {{"-", "-port=6"}, "", 8080, false, {"-", "-port=6"}},
      {{"-port=1", "-port=2"}, "", 2, false, {}},
  };
  for (const auto& c : cases) {
    Options o;
    auto r = o.set.Parse(c.args);
    ASSERT_TRUE(r.Ok()) << testing::PrintToString(c.args) << ": " << r.Err().Message();
    EXPECT_EQ(o.host, c.host) << testing::PrintToString(c.args);
    EXPECT_EQ(o.port, c.port) << testing::PrintToString(c.args);
    EXPECT_EQ(o.debug, c.debug) << testing::PrintToString(c.args);
    EXPECT_EQ(o.set.Args(), c.rest) << testing::PrintToString(c.args);
    // A successful parse must not write anything, neither messages nor the listing.
    EXPECT_EQ(o.output.str(), "");
  }
}

TEST(FlagSet, ReportsBadOptionsWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Undefined options are reported with one dash and without their value, so "--nope=1" appears as
  // -nope, while syntax errors repeat the argument as given. 99999999999 is all digits but exceeds
  // the 32-bit maximum of 2147483647, hence the range error instead of a syntax error.
  const Case cases[] = {
      {{"-nope"}, "option provided but not defined: -nope"},
      {{"--nope=1"}, "option provided but not defined: -nope"},
      {{"-port"}, "option needs an argument: -port"},
      {{"-port=abc"}, "invalid value \"abc\" for option -port: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {{"-port", "99999999999"},
       "invalid value \"99999999999\" for option -port: strconv.ParseInt: parsing "
       "\"99999999999\": value out of range"},
      {{"-debug=yes"},
       "invalid boolean value \"yes\" for -debug: strconv.ParseBool: parsing \"yes\": invalid "
       "syntax"},
      {{"---port=1"}, "bad option syntax: ---port=1"},
      {{"-=1"}, "bad option syntax: -=1"},
  };
  for (const auto& c : cases) {
    Options o;
    auto r = o.set.Parse(c.args);
    ASSERT_FALSE(r.Ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(r.Err().Message(), c.error);
    // Usage() gives the same text after the parse as during it, since it lists the default texts
    // kept at definition and not the current values.
    EXPECT_EQ(o.output.str(), c.error + "\n" + o.set.Usage());
  }
}

TEST(FlagSet, HelpWritesTheUsageOnly) {
  for (const char* arg : {"-h", "-help", "--help"}) {
    Options o;
    auto r = o.set.Parse({arg});
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().Message(), kHelpRequested);
    // No error line precedes the listing here, unlike in the failures above.
    EXPECT_EQ(o.output.str(), o.set.Usage());
  }
}

TEST(FlagSet, UsageListsOptionsInNameOrderWithNonZeroDefaults) {
  Options o;
  // Bound to the same variable as "host", which now holds "/srv/vnx". The listing still shows host
  // without a default, because its default text was kept when it was defined.
  o.set.StringVar(o.host, "basepath", "/srv/vnx", "where the resources are.\nsecond line");
  EXPECT_EQ(o.set.Usage(),
            "Usage of vnx:\n"
            "  -basepath string\n"
            "      where the resources are.\n"
            "      second line (default \"/srv/vnx\")\n"
            "  -debug\n"
            "      more output\n"
            "  -host string\n"
            "      the host\n"
            "  -port int\n"
            "      the port (default 8080)\n");
}

TEST(FlagSet, SilentSetWritesNothing) {
  FlagSet set("pre-flags", ErrorHandling::kContinueOnError);
  // Drops both the error line and the listing that the undefined option below would otherwise
  // write.
  set.SetOutput(nullptr);
  std::string path;
  set.StringVar(path, "config-path", "/etc/vnx/config.ini", "");
  // Stops at the first option it does not know; what came before is taken.
  auto r = set.Parse({"-config-path=x.ini", "-port=1", "-config-path=y.ini"});
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(path, "x.ini");
}

TEST(FlagSetDeathTest, ExitOnErrorEndsWithStatus2) {
  // Runs in the death test's child process. Parse has to end it with status 2 on an error; if it
  // returned instead, the exit with 0 below would give a status that the first two checks reject.
  auto parse = [](std::vector<std::string> args) {
    FlagSet set("vnx", ErrorHandling::kExitOnError);
    int32_t port = 0;
    set.IntVar(port, "port", 8080, "the port");
    std::ignore = set.Parse(args);
    std::exit(0);
  };
  EXPECT_EXIT(parse({"-port=abc"}), testing::ExitedWithCode(2),
              "invalid value \"abc\" for option -port.*\nUsage of vnx:\n  -port int\n");
  // The ^ requires the listing to open the output, so an error line ahead of it would fail the
  // check.
  EXPECT_EXIT(parse({"-h"}), testing::ExitedWithCode(2), "^Usage of vnx:\n");
  EXPECT_EXIT(parse({"-port=1"}), testing::ExitedWithCode(0), "");
}

TEST(FlagSetDeathTest, DefiningAnOptionTwiceAborts) {
  auto twice = [] {
    FlagSet set("vnx", ErrorHandling::kContinueOnError);
    bool a = false;
    set.BoolVar(a, "debug", false, "");
    // Sharing a variable between options is accepted; it is the repeated name that aborts.
    set.BoolVar(a, "debug", false, "");
  };
  EXPECT_DEATH(twice(), "vnx option redefined: debug");
}

TEST(FlagSource, DefinesEverySettingAndParsesTheLoadersArguments) {
  FlagSet set("vnx", ErrorHandling::kContinueOnError);
  std::ostringstream output;
  set.SetOutput(&output);
  // The loader is just stored here and runs when Load parses.
  auto source = FromFlagSet(set, [] { return std::vector<std::string>{"-port", "9001", "-debug"}; });
  auto q = quindle::New("main", {source});
  // Settings have to be registered before Init, because that is when the source receives them and
  // defines its options.
  auto port = q.Int("port", 8080, "the port");
  auto debug = q.Bool("debug", false, "");
  auto host = q.String("host", "", "");
  ASSERT_TRUE(q.Init().Ok());
  ASSERT_NE(set.Lookup("port"), nullptr);
  EXPECT_EQ(set.Lookup("port")->DefValue, "8080");
  EXPECT_EQ(set.Lookup("port")->Usage, "the port");
  ASSERT_TRUE(q.Load().Ok());
  EXPECT_EQ(*port, 9001);
  EXPECT_TRUE(*debug);
  EXPECT_EQ(*host, "");
}

TEST(FlagSource, ReturnsTheParsersError) {
  FlagSet set("vnx", ErrorHandling::kContinueOnError);
  set.SetOutput(nullptr);
  // No setting is registered, so the option set stays empty and "-nope" cannot be found.
  auto source = FromFlagSet(set, [] { return std::vector<std::string>{"-nope"}; });
  auto q = quindle::New("main", {source});
  ASSERT_TRUE(q.Init().Ok());
  auto r = q.Load();
  ASSERT_FALSE(r.Ok());
  // The parser's text must come through unchanged, with no prefix added on the way.
  EXPECT_EQ(r.Err().Message(), "option provided but not defined: -nope");
}

}  // namespace
}  // namespace vnx::quindle::sources::flag
