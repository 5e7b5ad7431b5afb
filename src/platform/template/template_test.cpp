/*
 * Renders small template texts through a Set and compares the exact output or the exact error
 * message. Most tests are tables of Case rows passed to Render or ParseError, which build a fresh
 * Set for every call, add the functions, parse the text as pages/page.tmpl and, in Render, execute
 * it as page.tmpl. Errors come back as plain strings, so one table can expect output in one row
 * and a failure in the next. The other tests drive Set directly, to look at replaced definitions,
 * copies, failed runs and threads, or wrap C++ structs with RecordType and read them from a
 * template.
 */
#include "platform/template/template.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vnx::platform::tmpl {
namespace {

using ::testing::HasSubstr;

// Parses the text as "page.tmpl" and executes its main template.
std::string Render(std::string_view text, const Value& data = Value(), const FuncMap& funcs = {}) {
  // A new set for every call keeps the definitions of one case out of the next.
  Set set;
  // The functions go in before the text, because Parse refuses a call of a function the set does
  // not have yet.
  set.AddFuncs(funcs);
  auto parsed = set.Parse("pages/page.tmpl", text);
  // The prefix tells the stage that failed. A table can then expect a parse or execution failure
  // in the same column as ordinary output.
  if (!parsed.Ok()) return "PARSE ERROR: " + parsed.Err().Message();
  // The main template is named after the last path element, so it is executed as page.tmpl, while
  // error texts carry the full path given to Parse.
  auto out = set.Execute("page.tmpl", data);
  if (!out.Ok()) return "EXEC ERROR: " + out.Err().Message();
  return *out;
}

// Gives the bare message, without the prefix Render puts before it, and an empty string when the
// text parses. A case that should be refused but is not therefore shows up as an empty string
// against the wanted message. Nothing is executed, so fields named in such texts need no data.
std::string ParseError(std::string_view text, const FuncMap& funcs = {}) {
  Set set;
  set.AddFuncs(funcs);
  auto parsed = set.Parse("pages/page.tmpl", text);
  return parsed.Ok() ? "" : parsed.Err().Message();
}

// Values shared by the execution tests. The ampersand in Name shows whether a value was escaped on
// its way out. The keys of Map are listed out of order, so a range that prints a1 m13 z26 shows
// that maps are walked in key order. Empty, None, Nil and No cover falsy values of different
// kinds.
Value Data() {
  return Value(Map{
      {"Name", "Tom & Jerry"},
      {"N", 3},
      {"F", 1.5},
      {"Yes", true},
      {"No", false},
      {"Empty", ""},
      {"List", List{"a", "b", "c"}},
      {"None", List{}},
      {"Map", Map{{"z", 26}, {"a", 1}, {"m", 13}}},
      {"Nil", nullptr},
  });
}

// One row of a table. The text is usually a template source, but FailuresAreErrorsAndWriteNothing
// puts the name of a template there. What is wanted is compared in full, be it output or an error
// message.
struct Case {
  std::string text;
  std::string want;
};

// Some rows pin rules that are easy to break. An assignment inside a range reaches the variable
// outside it, so the x row prints 1, 2 and then c, the last element. "and" yields its first false
// operand and "or" its first true one, or else the last operand: 1 0 2 gives 0, and 0 "" 5 gives
// 5. "and" also stops early, since reading a field of the missing key in the second operand would
// be an error.
TEST(Execute, ActionsAndControlStructures) {
  // A piped value becomes the last argument, so "x" piped into printf with "y" prints y-x. print
  // puts a space only between two operands that are both not strings, which turns 1 2 "a" "b" 3
  // into 1 2ab3, while println spaces all of them and adds a line end. A character literal is its
  // number, 97 for 'a'.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"{{.N}} {{.F}} {{.Yes}} {{.Nil}}|", "3 1.5 true |"},
      {"a  {{- .N -}}  b", "a3b"},
      {"a {{/* a comment */}} b", "a  b"},
      {"a {{- /* trimmed */ -}} b", "ab"},
      {"{{-3}}", "-3"},
      {"{{if .Yes}}y{{else}}n{{end}}{{if .No}}y{{else if .N}}n3{{else}}n{{end}}", "yn3"},
      {"{{if .Empty}}y{{else if .None}}l{{else}}none{{end}}", "none"},
      {"{{range .List}}[{{.}}]{{end}}", "[a][b][c]"},
      {"{{range $i, $e := .List}}{{$i}}={{$e}} {{end}}", "0=a 1=b 2=c "},
      {"{{range $e := .List}}{{$e}}{{end}}", "abc"},
      {"{{range $k, $v := .Map}}{{$k}}{{$v}} {{end}}", "a1 m13 z26 "},
      {"{{range .None}}x{{else}}empty{{end}}", "empty"},
      {"{{range .Nil}}x{{else}}nil{{end}}", "nil"},
      {"{{range 3}}{{.}}{{end}}", "012"},
      {"{{range .List}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"},
      {"{{range .List}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"},
      {"{{with .Name}}<{{.}}>{{end}}{{with .Empty}}x{{else}}no{{end}}", "&lt;Tom &amp; Jerry>no"},
      {"{{$x := 1}}{{$x}}{{$x = 2}}{{$x}}{{range .List}}{{$x = .}}{{end}}{{$x}}", "12c"},
      {"{{with .Map}}{{$.N}}{{.a}}{{end}}", "31"},
      {"{{.List | len}} {{len .Map}} {{index .List 1}} {{index .Map \"m\"}}", "3 3 b 13"},
      {"{{slice .List 1 3}} {{slice \"abcdef\" 2 4}}", "[b c] cd"},
      {"{{print 1 2 \"a\" \"b\" 3}} {{println \"x\" 1}}", "1 2ab3 x 1\n"},
      {"{{printf \"%05d|%-4s|%.2f|%q|%x|%t|%v|%%\" 42 \"ab\" 3.14159 \"q\" 255 true .List}}",
       "00042|ab  |3.14|&#34;q&#34;|ff|true|[a b c]|%"},
      {"{{printf \"%d %s\" 1}}", "1 %!s(MISSING)"},
      {"{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" 5}} {{or 0 \"\"}} {{not .Yes}}", "0 2 5  false"},
      {"{{and .No .Missing.Field}}", "false"},
      {"{{eq .N 3}} {{eq .N 1 2 3}} {{ne .Name \"x\"}} {{lt 1 2}} {{le 2 2}} {{gt 1.5 1}} {{ge \"a\" \"b\"}}",
       "true true true true true true false"},
      {"{{eq .Nil nil}} {{eq .N 3.0}}", "true true"},
      {"{{(index .List 0) | printf \"%s!\"}} {{\"x\" | printf \"%s-%s\" \"y\"}}", "a! y-x"},
      {"{{'a'}} {{0x1F}} {{1e3}} {{`raw\\n`}}", "97 31 1000 raw\\n"},
      {"{{html \"<b>\"}} {{js \"a'b\"}} {{urlquery \"a b&c\"}}", "&lt;b&gt; a\\u0027b a%20b%26c"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the text appended
  // to the failure tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, Data()), c.want) << c.text;
}

// A comparison of variables, literals and the dot reads them where they
// stand; one of fields reads them through their values: both give the same
// answer and the same error.
TEST(Execute, ComparisonsOfVariablesAndLiteralsMatchThoseOfFields) {
  // The error rows come in pairs, one with a variable and one with the field, whose messages
  // differ only in the quoted action. Equality with nil is an answer, not an error: a string
  // against nil is false. Ordering is stricter, so an int against a string fails, and so do two
  // bools. The last row gives a variable declared with an int a string, and the comparison has to
  // see the value it holds now.
  const Case cases[] = {
      {"{{$n := .N}}{{if eq $n 1}}one{{else if eq $n 3}}three{{else}}other{{end}}", "three"},
      {"{{$n := .N}}{{eq $n 3}} {{ne $n 3}} {{lt $n 4}} {{le $n 3}} {{gt $n 3}} {{ge $n 4}} {{eq $n 3.0}}",
       "true false true true false false true"},
      {"{{$s := .Name}}{{eq $s \"Tom & Jerry\"}} {{lt \"a\" $s}} {{eq $s nil}} {{eq nil nil}}",
       "true false false true"},
      {"{{range .List}}{{if eq . \"b\"}}[{{.}}]{{end}}{{end}}", "[b]"},
      {"{{$l := .List}}{{eq $l 1}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{eq $l 1}}>: "
       "error calling eq: non-comparable type list"},
      {"{{eq .List 1}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{eq .List 1}}>: "
       "error calling eq: non-comparable type list"},
      {"{{$y := .Yes}}{{lt $y true}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at "
       "<{{lt $y true}}>: error calling lt: non-comparable type bool"},
      {"{{lt .Yes true}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{lt .Yes true}}>: "
       "error calling lt: non-comparable type bool"},
      {"{{$n := .N}}{{ge $n \"3\"}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at "
       "<{{ge $n \"3\"}}>: error calling ge: incompatible types for comparison: int "
       "and string"},
      {"{{$x := 1}}{{$x = .Name}}{{ne $x \"Tom & Jerry\"}}", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, Data()), c.want) << c.text;
}

// An element of a list held by a variable (or the dot) is written where it
// stands; the answer and the errors are those of the call.
TEST(Execute, IndexOfAListInPlaceMatchesTheCall) {
  // The three elements differ in how they must be written: plain text, text with markup that has
  // to be escaped, and trusted HTML that passes as it is. N is 2, so indexing by N has to give the
  // same as the literal 2.
  const Value data(Map{{"List", List{"a", "<b>", Value::Trusted("<i>c</i>")}}, {"Map", Map{{"m", 13}}}, {"N", 2}});
  // With three elements, index 3 is the first one past the end, and -1 is refused as well instead
  // of counting from the back. An index out of range carries the words "error calling index"
  // twice, an index of the wrong type once. In the last row the argument itself fails before any
  // indexing, so its message has no such words. There a missing map key reads as nil, and taking a
  // field of nil is the error.
  const Case cases[] = {
      {"{{$l := .List}}{{index $l 0}}|{{index $l 1}}|{{index $l .N}}|{{index $l 2}}", "a|&lt;b&gt;|<i>c</i>|<i>c</i>"},
      {"{{$l := .List}}{{range $i, $e := .List}}{{index $l $i}}.{{end}}", "a.&lt;b&gt;.<i>c</i>."},
      {"{{with .List}}{{index . 0}}{{end}} <a title=\"{{$l := .List}}{{index $l 1}}\">", "a <a title=\"&lt;b&gt;\">"},
      {"{{$m := .Map}}{{index $m \"m\"}} {{$l := .List}}{{index $l 1 | len}}", "13 3"},
      {"{{$l := .List}}{{index $l 3}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{index $l 3}}>: error calling index: "
       "error calling index: index out of range: 3"},
      {"{{$l := .List}}{{index $l -1}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{index $l -1}}>: error calling index: "
       "error calling index: index out of range: -1"},
      {"{{$l := .List}}{{index $l \"x\"}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{index $l \"x\"}}>: error calling "
       "index: cannot index with a value of type string"},
      {"{{$l := .List}}{{index $l .Missing.Field}}",
       "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{index $l .Missing.Field}}>: nil "
       "pointer evaluating field Field"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

TEST(Execute, DefineTemplateAndBlock) {
  // Every element becomes the dot of "item" in turn. The definition writes nothing where it
  // stands, so the output starts with the list itself.
  EXPECT_EQ(
      Render(R"({{define "item"}}<li>{{.}}</li>{{end}}<ul>{{range .List}}{{template "item" .}}{{end}}</ul>)", Data()),
      "<ul><li>a</li><li>b</li><li>c</li></ul>");
  // A block defines a template and calls it on the spot, with the value of its pipeline as the
  // dot.
  EXPECT_EQ(Render(R"({{block "title" .Name}}[{{.}}]{{end}})", Data()), "[Tom &amp; Jerry]");
  // A template called without data gets nil as its dot; $ is its own data.
  EXPECT_EQ(Render(R"({{define "t"}}{{if .}}x{{else}}none{{end}}{{end}}{{template "t"}})"), "none");
}

TEST(Parse, ErrorsNameTheFileAndLine) {
  const Case cases[] = {
      {"line one\n{{if .X}}\nunclosed", "template: pages/page.tmpl:2: unexpected EOF in if"},
      {"a\nb\n{{end}}", "template: pages/page.tmpl:3: unexpected {{end}}"},
      {"{{.X", "template: pages/page.tmpl:1: unclosed action"},
      {"\n{{nosuch 1}}", "template: pages/page.tmpl:2: function \"nosuch\" not defined"},
      {"{{$x}}", "template: pages/page.tmpl:1: undefined variable \"$x\""},
      {"{{break}}", "template: pages/page.tmpl:1: {{break}} outside {{range}}"},
      {"{{if 1}}{{define \"x\"}}{{end}}{{end}}",
       "template: pages/page.tmpl:1: {{define}} is only allowed at the top level of a file"},
      {"{{\"a\" 1}}", "template: pages/page.tmpl:1: can't give arguments to a value that is not a function"},
      {"<a href=\"{{.X}}\n\n",
       "template: pages/page.tmpl:1: escaping \"page.tmpl\": the template ends in an attribute "
       "value, not in HTML text"},
      {"<a {{if .X}}href{{else}}title{{end}}=\"{{.Y}}\">",
       "template: pages/page.tmpl:1: escaping \"page.tmpl\": the branches of {{if}} end in different places (a tag and "
       "a tag)"},
      {"{{define \"x\"}}a{{end}}<a title=\"{{template \"x\"}}\">",
       "template: pages/page.tmpl:1: escaping \"page.tmpl\": {{template \"x\"}} is called in an attribute value; "
       "templates may only be called in HTML text"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.want) << c.text;
}

TEST(Parse, FunctionsOfTheSetMayBeCalled) {
  // The function reads its first argument without looking at the count, so it must be called with
  // at least one, written after the name or piped in. Its result is an ordinary string and is
  // escaped after the call, which is why the ampersand of Name still comes out as a reference.
  FuncMap funcs{{"shout", [](Args args) -> Result { return Value(args[0].Print() + "!"); }}};
  EXPECT_EQ(Render("{{shout .Name}} {{.Name | shout}}", Data(), funcs), "Tom &amp; Jerry! Tom &amp; Jerry!");
  // The same call without the function in the set is refused when the text is parsed, before
  // anything could run.
  EXPECT_EQ(ParseError("{{shout 1}}"), "template: pages/page.tmpl:1: function \"shout\" not defined");
}

TEST(Set, LaterDefinitionsReplaceEarlierOnesButEmptyOnesDoNot) {
  Set set;
  // The "page" template calls "title" and "body" by name, and the names are looked up in the set
  // at execution. That is how a later file can change what a page defined earlier prints.
  ASSERT_TRUE(set.Parse("frame.tmpl", R"({{define "title"}}Frame{{end}}{{define "body"}}frame body{{end}})"
                                      R"({{define "page"}}<h1>{{template "title"}}</h1>{{template "body"}}{{end}})")
                  .Ok());
  // This file redefines both names. Its title has text and wins, while its body holds only white
  // space and a comment and leaves the earlier one in place, so the page prints Page followed by
  // frame body.
  ASSERT_TRUE(
      set.Parse("page.tmpl", "{{define \"title\"}}Page{{end}}{{define \"body\"}}  \n {{/* nothing */}} {{end}}").Ok());
  auto out = set.Execute("page", Value());
  ASSERT_TRUE(out.Ok()) << out.Err().Message();
  EXPECT_EQ(*out, "<h1>Page</h1>frame body");
  // Parsing a second file does not rename the set: the main template stays that of the first file.
  EXPECT_EQ(set.Name(), "frame.tmpl");
}

TEST(Set, CopiesAreIndependent) {
  Set base;
  ASSERT_TRUE(base.Parse("a.tmpl", "{{define \"x\"}}base{{end}}").Ok());
  Set copy = base;
  // Up to here both sets share their trees through the same pointers. Parsing into the copy has to
  // give it a map of its own first, otherwise the change would show in base too.
  ASSERT_TRUE(copy.Parse("b.tmpl", "{{define \"x\"}}copy{{end}}").Ok());
  EXPECT_EQ(*base.Execute("x", Value()), "base");
  EXPECT_EQ(*copy.Execute("x", Value()), "copy");
}

TEST(Set, AddTemplateRefusesTreesCallingMissingFunctions) {
  Set withFuncs;
  withFuncs.AddFuncs({{"f", [](Args) -> Result { return Value("f"); }}});
  // Parsing succeeds here because this set carries "f", which gives a valid template that depends
  // on a function of its set.
  ASSERT_TRUE(withFuncs.Parse("a.tmpl", "{{define \"x\"}}{{f}}{{end}}").Ok());
  Set plain;
  // Lookup hands out a template that shares its tree with the set it came from. The receiving set
  // has no functions at all, so the check has to happen on adding, as the text is not parsed a
  // second time.
  auto added = plain.AddTemplate(*withFuncs.Lookup("x"));
  ASSERT_FALSE(added.Ok());
  EXPECT_THAT(added.Err().Message(), HasSubstr("\"f\""));
}

TEST(Execute, FailuresAreErrorsAndWriteNothing) {
  // Four of these templates write "before" ahead of the failing action, so text has been produced
  // by the time the error occurs. "loop" calls itself without end and is stopped by the depth
  // limit of 200. "range" first runs over the integer 3, which is allowed, and fails only at the
  // string, which shows that the error names the right one of two actions.
  constexpr std::string_view kText =
      "{{define \"missing\"}}before{{template \"nowhere\"}}{{end}}"
      "{{define \"index\"}}before{{index .List 7}}{{end}}"
      "{{define \"fails\"}}before{{fail}}{{end}}"
      "{{define \"field\"}}before{{.Nil.Name}}{{end}}"
      "{{define \"loop\"}}{{template \"loop\"}}{{end}}"
      "{{define \"range\"}}{{range .N}}{{end}}{{range .Name}}{{end}}{{end}}";
  Set set;
  set.AddFuncs({{"fail", [](Args) -> Result { return base::Error("out of coffee"); }}});
  ASSERT_TRUE(set.Parse("p.tmpl", kText).Ok());
  // The first column is the name of the template to execute. The message for "nosuch" has no line,
  // because no template was entered, and names the set's main template instead.
  const Case cases[] = {
      {"missing", "template: p.tmpl:1: executing \"missing\": no such template \"nowhere\""},
      {"index",
       "template: p.tmpl:1: executing \"index\" at <{{index .List 7}}>: error calling index: error calling "
       "index: index out of range: 7"},
      {"fails", "template: p.tmpl:1: executing \"fails\" at <{{fail}}>: error calling fail: out of coffee"},
      {"field", "template: p.tmpl:1: executing \"field\" at <{{.Nil.Name}}>: nil pointer evaluating field Name"},
      {"loop", "template: p.tmpl:1: executing \"loop\": exceeded the maximum template depth (200)"},
      {"range", "template: p.tmpl:1: executing \"range\" at <{{range .Name}}>: range can't iterate over Tom & Jerry"},
      {"nosuch", "template: no template \"nosuch\" associated with template \"p.tmpl\""},
  };
  for (const Case& c : cases) {
    // Execute appends, so the string starts with content of its own. After a failure it must hold
    // exactly that, without the "before" written on the way.
    std::string out = "kept";
    auto r = set.Execute(c.text, Data(), out);
    // The error is read only once the run is known to have failed, so this check ends the test
    // instead of going on.
    ASSERT_FALSE(r.Ok()) << c.text;
    EXPECT_EQ(r.Err().Message(), c.want);
    EXPECT_EQ(out, "kept") << c.text;
  }
}

TEST(Escape, HostileValuesInEveryContext) {
  // Values picked to do harm in one place and little in another. The same name or URL is written
  // into several contexts below, and its spelling has to change with each of them.
  Value data(Map{
      {"Name", "<script>alert(1)</script>"},
      {"URL", "javascript:alert(1)"},
      {"Quoted", "a\" onmouseover=\"alert(1)"},
      {"Single", "x' y"},
      {"Trusted", Value::Trusted("<b>bold</b>")},
      {"Page", "/a b/c?d"},
      {"Query", "a&b=c d"},
      {"N", 7},
      {"List", List{"</script>", 1}},
      {"CSS", "red;background:url(x)"},
      {"Color", "#ff0000"},
      {"Attr", "onclick"},
  });
  // A refused value comes out as #ZgotmplZ in a URL and as ZgotmplZ in CSS or a name. The filter
  // depends on position: javascript:alert(1) is refused at the start of a link but kept after /x/,
  // where it is only path text and just the parentheses are encoded. Text of the template itself
  // is not filtered, as the JAVASCRIPT row shows. Passing a query value through urlquery by hand
  // gives the same output as leaving it out, so nothing is encoded twice. Numbers in scripts get a
  // space on both sides, which keeps them from merging with neighbouring code.
  const Case cases[] = {
      {"<p>{{.Name}}</p>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"<p>{{.Trusted}}</p>", "<p><b>bold</b></p>"},
      {"<p title=\"{{.Trusted}}\">", "<p title=\"&lt;b&gt;bold&lt;/b&gt;\">"},
      {"<textarea>{{.Trusted}}</textarea>", "<textarea>&lt;b&gt;bold&lt;/b&gt;</textarea>"},
      {"<input value=\"{{.Quoted}}\">", "<input value=\"a&#34; onmouseover=&#34;alert(1)\">"},
      {"<input value='{{.Single}}'>", "<input value='x&#39; y'>"},
      {"<input value={{.Quoted}}>", "<input value=a&#34;&#32;onmouseover&#61;&#34;alert(1)>"},
      {"<a href=\"{{.URL}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\" JAVASCRIPT:alert(1)\">{{/**/}}", "<a href=\" JAVASCRIPT:alert(1)\">"},
      {"<a href=\"{{.Page}}\">", "<a href=\"/a%20b/c?d\">"},
      {"<a href=\"/x/{{.URL}}\">", "<a href=\"/x/javascript:alert%281%29\">"},
      {"<a href=\"/p?q={{.Query}}\">", "<a href=\"/p?q=a%26b%3Dc%20d\">"},
      {"<a href=\"/p?q={{.Query | urlquery}}\">", "<a href=\"/p?q=a%26b%3Dc%20d\">"},
      {"<img src={{.URL}}>", "<img src=#ZgotmplZ>"},
      {"<a href=\"mailto:{{.Name}}\">", "<a href=\"mailto:%3Cscript%3Ealert%281%29%3C/script%3E\">"},
      {"<script>var n = {{.Name}}; var k = {{.N}};</script>",
       "<script>var n = \"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"; var k =  7 ;</script>"},
      {"<script>var s = '{{.Quoted}}';</script>",
       "<script>var s = 'a\\u0022 onmouseover\\u003d\\u0022alert(1)';</script>"},
      {"<script>var l = {{.List}};</script>", "<script>var l = [\"\\u003c/script\\u003e\",1];</script>"},
      {"<button onclick=\"go({{.Name}})\">",
       "<button onclick=\"go(&#34;\\u003cscript\\u003ealert(1)\\u003c/script\\u003e&#34;)\">"},
      {"<button onclick=\"go('{{.Single}}')\">", "<button onclick=\"go('x\\u0027 y')\">"},
      {"<div style=\"color: {{.CSS}}\">", "<div style=\"color: ZgotmplZ\">"},
      {"<div style=\"color: {{.Color}}\">", "<div style=\"color: #ff0000\">"},
      {"<style>p { color: {{.Color}} }</style>", "<style>p { color: #ff0000 }</style>"},
      {"<div {{.Attr}}=\"x\">", "<div ZgotmplZ=\"x\">"},
      {"a<!-- secret {{.Name}} -->b", "ab"},
      {"<input {{if .N}}checked{{end}} name=\"{{.Name}}\">",
       "<input checked name=\"&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {"<title>{{.Name}}</title><p>{{.N}}</p>", "<title>&lt;script&gt;alert(1)&lt;/script&gt;</title><p>7</p>"},
      {"<script>// {{.Name}}\nvar a = 1;</script>", "<script>// \nvar a = 1;</script>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

// Data chosen to break out of wherever they are written: a "/" that ends a
// regular expression, quotes, a template literal's delimiters, script
// URLs, names of special elements.
Value HostileData() {
  // Some values are halves that become dangerous only together with the template's text: Tail
  // completes "java" to a script URL, and Cript completes "s" to an element name. Owner and
  // Project already hold percent escapes, while Percent has a bare percent sign, so the path rows
  // can tell the two apart.
  return Value(Map{
      {"Slash", "/;alert(1);//"},
      {"Quote", "\"';alert(1);//"},
      {"Tick", "`;alert(1);${alert(2)}"},
      {"Script", "javascript:alert(1)"},
      {"Tail", "script:alert(1)"},
      {"Srcset", "/a.png 1x, javascript:alert(1) 2x"},
      {"Tag", "script"},
      {"Cript", "cript"},
      {"Empty", ""},
      {"N", 2},
      {"Yes", true},
      {"No", false},
      {"List", List{"a", "b"}},
      {"Owner", "ann%20lee"},
      {"Project", "Web%2Fshop-1.0_~x"},
      {"Percent", "50% off"},
  });
}

TEST(Escape, WhatTheValuesPlaceWritesIsEscapedForTheAttributeItStandsIn) {
  // Amp is a complete URL whose ampersand and equals sign mean different things to the URL and to
  // the attribute around it, so it shows which of the two layers has changed it.
  Value data(Map{{"Amp", "/a?b=1&c=2"}, {"Plain", "/a/b"}, {"Empty", ""}, {"Words", "a&b c"}, {"N", 7}});
  // Two layers apply in order, first the one for the content and then the one for the attribute.
  // At the start of a link Amp is already a valid URL, so only the attribute layer changes its
  // ampersand; after r= it is data of a query, and even its slash becomes %2F. Without quotes a
  // space or an equals sign is written as a reference too, since a plain space would end the
  // value. An empty unquoted value is written as a pair of quotes, or the next attribute could be
  // read as the value.
  const Case cases[] = {
      {"<a href=\"{{.Amp}}\">", "<a href=\"/a?b=1&amp;c=2\">"},
      {"<a href={{.Amp}}>", "<a href=/a?b&#61;1&amp;c&#61;2>"},
      {"<a href={{.Plain}}>", "<a href=/a/b>"},
      {"<a href={{.Empty}}>", "<a href=\"\">"},
      {"<a href=\"{{.Empty}}\">", "<a href=\"\">"},
      {"<a href=\"/p?q={{.Words}}&r={{.Amp}}\">", "<a href=\"/p?q=a%26b%20c&r=%2Fa%3Fb%3D1%26c%3D2\">"},
      {"<img srcset=\"{{.Amp}} 2x\">", "<img srcset=\"/a?b=1&amp;c=2 2x\">"},
      {"<button onclick=\"go('{{.Words}}')\">", "<button onclick=\"go('a\\u0026b c')\">"},
      {"<button onclick=go({{.N}})>", "<button onclick=go(&#32;7&#32;)>"},
      {"<button onclick=go({{.Words}})>", "<button onclick=go(&#34;a\\u0026b&#32;c&#34;)>"},
      {"<div style=\"background: url('{{.Amp}}')\">", "<div style=\"background: url('/a?b=1&amp;c=2')\">"},
      {"<div title={{.Empty}}>", "<div title=\"\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

TEST(Escape, HostileDataStaysDataInScriptsStylesURLsAndNames) {
  // What a slash means depends on the code before it: after the parenthesis of an if it opens a
  // regular expression, after (a) in an expression it divides. An empty value in a regular
  // expression becomes (?:), because two slashes in a row would start a comment. In a srcset value
  // each entry is judged alone, so the first stays and the second is replaced together with its
  // 2x. In the percent row the sign stays and only the space is encoded, giving 50%%20off. In the
  // last row "a" leaves by continue after its tag and "b" goes on to print itself.
  const Case cases[] = {
      // Regular expressions: the value is escaped as their content, and a
      // quote inside one does not open a string.
      {"<script>if(x){/{{.Slash}}/g.test(s)}</script>", R"~(<script>if(x){/\/;alert\(1\);\/\//g.test(s)}</script>)~"},
      {R"~(<script>var r = /["']/g, s = {{.Slash}};</script>)~",
       R"~(<script>var r = /["']/g, s = "/;alert(1);//";</script>)~"},
      {"<script>if (a) /{{.Slash}}/.test(b); x = (a) / {{.N}} /{{.N}};</script>",
       R"~(<script>if (a) /\/;alert\(1\);\/\//.test(b); x = (a) /  2  / 2 ;</script>)~"},
      {"<button onclick=\"return /{{.Empty}}/.test(v) || /{{.Quote}}/.test(v)\">",
       R"~(<button onclick="return /(?:)/.test(v) || /\u0022\u0027;alert\(1\);\/\//.test(v)">)~"},
      // Template literals: ${} holds code, the rest is string content.
      {"<script>var a = `x${ f(\"{{.Slash}}\") }y{{.Tick}}`, b = {{.Slash}};</script>",
       R"~(<script>var a = `x${ f("\/;alert(1);\/\/") }y\u0060;alert(1);\u0024\u007balert(2)\u007d`, b = "/;alert(1);//";</script>)~"},
      {"<script>var a = `${ {k: {{.Tick}}} }{{.Tick}}`;</script>",
       R"~(<script>var a = `${ {k: "`;alert(1);${alert(2)}"} }\u0060;alert(1);\u0024\u007balert(2)\u007d`;</script>)~"},
      // Attribute values are read with their character references decoded.
      {"<button onclick='alert(&quot;{{.Quote}}&quot;)'>",
       R"~(<button onclick='alert(&quot;\u0022\u0027;alert(1);\/\/&quot;)'>)~"},
      {"<button onclick=\"var r = &sol;{{.Slash}}&sol;, s = &#x27;{{.Quote}}&apos;\">",
       R"~(<button onclick="var r = &sol;\/;alert\(1\);\/\/&sol;, s = &#x27;\u0022\u0027;alert(1);\/\/&apos;">)~"},
      // A "<" that starts no tag cannot be completed into one.
      {"<{{.Tag}}>{{.Slash}}</{{.Tag}}>", "&lt;script>/;alert(1);//&lt;/script>"},
      {"<{{\"!--\"}}", "&lt;!--"},
      {"<textarea><{{\"/textarea\"}}><script>alert(1)</script></textarea>",
       "<textarea>&lt;/textarea>&lt;script>alert(1)&lt;/script></textarea>"},
      {"a < b << c<!-- x -->!--<!DOCTYPE html>", "a &lt; b &lt;&lt; c!--<!DOCTYPE html>"},
      // Names continued by values keep the kind their start gave them.
      {"<img on{{\"load\"}}=\"f({{.Slash}})\">", "<img onload=\"f(&#34;/;alert(1);//&#34;)\">"},
      {"<img o{{\"nload\"}}=\"x\" h{{\"ref\"}}=\"y\" data-{{\"src\"}}=\"z\" {{\"content\"}}=\"w\">",
       "<img oZgotmplZ=\"x\" hZgotmplZ=\"y\" data-ZgotmplZ=\"z\" ZgotmplZ=\"w\">"},
      {"<s{{.Cript}}>{{.Slash}}</script><h{{.N}}>x</h{{.N}}>", "<sZgotmplZ>/;alert(1);//</script><h2>x</h2>"},
      // Wherever a scheme may start, it is filtered.
      {"<a href='  {{.Script}}'>", "<a href='  #ZgotmplZ'>"},
      {"<a href=\"java{{.Tail}}\">", "<a href=\"java#ZgotmplZ\">"},
      {"<img srcset=\"{{.Srcset}}\">", "<img srcset=\"/a.png 1x,#ZgotmplZ\">"},
      {"<img srcset=\"/a.png 1x, {{.Script}} 2x\">", "<img srcset=\"/a.png 1x, #ZgotmplZ 2x\">"},
      {"<meta http-equiv=\"refresh\" content=\"0; URL={{.Script}}\">",
       "<meta http-equiv=\"refresh\" content=\"0; URL=#ZgotmplZ\">"},
      {"<p style=\"background: url({{.Script}}); list-style: url('{{.Script}}'); content: '{{.Script}}'\">",
       "<p style=\"background: url(#ZgotmplZ); list-style: url('#ZgotmplZ'); content: '#ZgotmplZ'\">"},
      {"<style>p { background: url({{.Script}}) }</style>", "<style>p { background: url(#ZgotmplZ) }</style>"},
      // Comments of scripts hide their quotes; "-->" is one only where a
      // line starts, "#!" only where the script does.
      {"<script><!-- it's\nvar s = {{.Slash}};</script>", "<script><!-- it's\nvar s = \"/;alert(1);//\";</script>"},
      {"<script>#! it's\nvar s = {{.Slash}};</script>", "<script>#! it's\nvar s = \"/;alert(1);//\";</script>"},
      {"<script>var a;\n--> it's\nvar s = {{.Slash}};</script>",
       "<script>var a;\n--> it's\nvar s = \"/;alert(1);//\";</script>"},
      {"<script>x = a --> 'b'; s = '{{.Slash}}';</script>",
       R"~(<script>x = a --> 'b'; s = '\/;alert(1);\/\/';</script>)~"},
      // Path segments escaped beforehand come out as they went in; a bare
      // "%" is kept as it is.
      {"<a href=\"/{{.Owner}}/{{.Project}}/\">", "<a href=\"/ann%20lee/Web%2Fshop-1.0_~x/\">"},
      {"<a href=\"/{{.Percent}}/\">", "<a href=\"/50%%20off/\">"},
      // {{break}} and {{continue}} that leave the body where it ends.
      {"{{range .List}}<a{{if $.Yes}}{{end}}>{{if $.No}}{{break}}{{end}}{{if eq . "
       "\"a\"}}{{continue}}{{end}}{{.}}{{end}}",
       "<a><a>b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, HostileData()), c.want) << c.text;
}

TEST(Escape, TemplatesThatCannotBeEscapedSafelyAreRefusedWithTheirPlace) {
  // The wanted text begins with the line number; the common start is put before it in the
  // comparison below. The conditions are not evaluated, as a template is refused for what could
  // happen on some path. In the href row the value would stand at the start of the URL or in its
  // query, and the two need different escaping. In the second script row a slash after y divides,
  // while after + it opens a regular expression.
  const Case cases[] = {
      {"{{range .List}}<a{{if .Yes}}{{break}}{{end}}>{{end}}",
       "1: escaping \"page.tmpl\": {{break}} leaves the body of {{range}} in a tag, but the body ends in HTML text"},
      {"{{range .List}}\n<a{{if .Yes}}{{continue}}{{end}}>{{end}}",
       "2: escaping \"page.tmpl\": {{continue}} leaves the body of {{range}} in a tag, but the body ends in HTML text"},
      {"<script>\nx = {{if .Yes}}y{{else}}+{{end}} /{{.N}}/</script>",
       "2: escaping \"page.tmpl\": a \"/\" follows code after which it could start a division or a regular "
       "expression, at \"/\""},
      {"<button onclick=\"a &foo; /{{.N}}/\">",
       "1: escaping \"page.tmpl\": a \"/\" follows code after which it could start a division or a regular "
       "expression, at \"a &foo; /\""},
      {"<script>var s = '\\{{.N}}';</script>",
       "1: escaping \"page.tmpl\": a \"\\\" ends the text of a script string or regular expression, at \"\\\\\""},
      {"<script>var r = /[{{.N}}]/;</script>",
       "1: escaping \"page.tmpl\": the text ends inside a character class of a regular expression, at \"[\""},
      {"<script>{{if .Yes}}var a = 1;\n{{end}}--> x</script>",
       "2: escaping \"page.tmpl\": a \"-->\" stands where it may or may not start a line of a script, at \"--> "
       "x</script>\""},
      {"<p style=\"content: '\\{{.N}}'\">",
       "1: escaping \"page.tmpl\": a \"\\\" ends the text of a style sheet string, at \"\\\\\""},
      {"<a href=\"{{if .Yes}}/x?{{end}}{{.N}}\">",
       "1: escaping \"page.tmpl\": {{.N}} stands in a part of a URL that depends on the branches before it"},
      {"<a {{.N}}ref=\"x\">",
       "1: escaping \"page.tmpl\": an attribute name goes on after a value written into it, at \"ref=\\\"x\\\">\""},
      {"<a on{{.N}}{{.N}}=\"x\">", "1: escaping \"page.tmpl\": {{.N}} follows another value in an attribute name"},
      {"<h{{.N}}2>", "1: escaping \"page.tmpl\": an element name goes on after a value written into it, at \"2>\""},
      {"<a =x>", "1: escaping \"page.tmpl\": a \"=\" stands in a tag where an attribute name should, at \"=x>\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), "template: pages/page.tmpl:" + c.want) << c.text;
}

// The page templates call functions that the web layer adds; for parsing
// each is stood in for by one that writes nothing, added as its call turns
// up.
TEST(Escape, EveryTemplateOfTheProjectParsesAndEscapes) {
  namespace fs = std::filesystem;
  // The build has to define VNX_SOURCE_DIR as a string with the path of the source tree.
  const fs::path root = fs::path(VNX_SOURCE_DIR) / "templates";
  // Picks the function's name out of the error text of Parse. If that wording changes, this
  // pattern no longer matches and every file with an unknown function is reported as a failure.
  const std::regex missing("function \"([^\"]+)\" not defined");
  // Kept across files, so a function found missing in one file is already there for those read
  // after it.
  FuncMap funcs;
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".tmpl") continue;
    ++files;
    // Opened as binary, so the parser gets the bytes as they are on disk, without line ends being
    // translated.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parse reports one missing function at a time, so the file is parsed again after each
    // addition. A file that calls three functions not met so far takes four rounds.
    for (;;) {
      // A fresh set for each round means that every file is parsed on its own and cannot lean on
      // the definitions of another.
      Set set;
      set.AddFuncs(funcs);
      base::Result<void> parsed = set.Parse(fs::relative(entry.path(), root).string(), text);
      if (parsed.Ok()) break;
      std::smatch m;
      // The match refers to characters inside this string, so it has to be a named variable that
      // lives as long as the match is used.
      const std::string message = parsed.Err().Message();
      // The loop goes on only while an error names a function not added before. The second
      // condition keeps it from running for ever should Parse still complain about one that is
      // already there.
      if (!std::regex_search(message, m, missing) || funcs.contains(m[1].str())) {
        ADD_FAILURE() << message;
        break;
      }
      // The result does not matter, since the templates are only parsed. Taking any arguments is
      // enough to serve every call.
      funcs[m[1].str()] = [](Args) -> Result { return Value(); };
    }
  }
  // Without a lower bound the test would also pass when the directory held no templates and
  // nothing had been checked.
  EXPECT_GT(files, 20);
}

struct Owner {
  std::string Name;
};
// The tests fill this by position, as in Demo, {anna}, {ui, db}, 3, where the second item is the
// whole Owner. Reordering the members would change what those lists mean. Scores comes last and is
// left empty by most of them.
struct Project {
  std::string Name;
  // The word struct is needed because the member has the same name as its type and would otherwise
  // hide it.
  struct Owner Owner;
  std::vector<std::string> Labels;
  int Done = 0;
  std::map<std::string, int> Scores{};
};

const RecordType<Owner>& OwnerType() {
  // Built once, on first use, and not freed, so it stays valid for wrapped values until the
  // process ends. Field returns the type it was called on, which allows the chain and makes the
  // address taken here that of the new object.
  static const auto* type = &(new RecordType<Owner>("Owner"))->Field("Name", &Owner::Name);
  return *type;
}
Value ToTemplateValue(const std::shared_ptr<const Owner>& p) { return OwnerType().Wrap(p); }

// Describes Project with the different ways a name can be served: members read by pointer, the
// computed lists Initials and Tags, and the method Percent, which takes an argument. The printer
// at the end decides what the record writes when it is used as a value itself.
const RecordType<Project>& ProjectType() {
  static const auto* type =
      &(new RecordType<Project>("Project"))
           ->Field("Name", &Project::Name)
           .Field("Owner", &Project::Owner)
           .Field("Labels", &Project::Labels)
           .Field("Scores", &Project::Scores)
           .Field(
               "Initials",
               [](const std::shared_ptr<const Project>& p) {
                 // Labels ui and db give u and d; an empty label gives an empty initial. The
                 // second function passed for this field tells the length without building the
                 // list, so it has to agree with the loop here, which adds exactly one item per
                 // label.
                 List initials;
                 for (const std::string& label : p->Labels) initials.push_back(label.substr(0, 1));
                 return Value(std::move(initials));
               },
               [](const Project& p) { return p.Labels.size(); })
           .Field("Tags",
                  [](const std::shared_ptr<const Project>&) {
                    // No length function goes with this field, so len has to read the list and
                    // count its three items.
                    return Value(List{"x", "y", "z"});
                  })
           .Method("Percent",
                   [](const Project& p, Args args) -> Result {
                     // The order of the checks matters: the count comes before the first argument
                     // is touched, its kind before it is read as an integer, and the test for zero
                     // before the division below.
                     if (args.size() != 1 || args[0].GetKind() != Value::Kind::kInt || args[0].AsInt() == 0)
                       return base::Error("Percent takes a non-zero total");
                     // Integer arithmetic, multiplied before dividing: 3 done of 4 gives 300 / 4 =
                     // 75. Dividing first would give 0.
                     return Value(p.Done * 100 / args[0].AsInt());
                   })
           .Printer([](const Project& p) { return "project " + p.Name; });
  return *type;
}

TEST(Execute, RecordsReachFieldsAndMethodsWithoutCopies) {
  auto project = std::make_shared<const Project>(Project{"Demo", {"anna"}, {"ui", "db"}, 3});
  Value data(Map{{"Project", ProjectType().Wrap(project)}});
  // Goes through each kind of access in one text: a field, a field of a nested record, a list, a
  // method with an argument, and the record itself, which is written by its printer.
  EXPECT_EQ(Render("{{.Project.Name}}/{{.Project.Owner.Name}} {{range .Project.Labels}}[{{.}}]{{end}} "
                   "{{.Project.Percent 4}}% {{.Project}}",
                   data),
            "Demo/anna [ui][db] 75% project Demo");
  // A name the type does not have is an error that names the type, unlike a missing key of a map,
  // which reads as nil.
  EXPECT_EQ(Render("{{.Project.Nope}}", data),
            "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{.Project.Nope}}>: can't evaluate "
            "field Nope in type Project");
  // The error of a method is passed on as it is, without the "error calling" that is put before
  // the errors of functions.
  EXPECT_EQ(Render("{{.Project.Percent 0}}", data),
            "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{.Project.Percent 0}}>: Percent "
            "takes a non-zero total");
  // Having a printer is not enough inside a script: the record is refused there instead of being
  // written as a string.
  EXPECT_EQ(Render("<script>var p = {{.Project}};</script>", data),
            "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{.Project}}>: a value of type "
            "Project cannot be written in a script");
}

// A place that reads a field keeps what it found for the record's type:
// records of other types, and maps, read at the same place find their own.
TEST(Execute, APlaceReadingRecordsOfSeveralTypesFindsEachOnesField) {
  auto project = std::make_shared<const Project>(Project{"Demo", {"anna"}, {"ui"}, 1});
  auto owner = std::make_shared<const Owner>(Owner{"bert"});
  // The order matters: each place meets a Project, then an Owner, then a map, and then both record
  // types again, so it has to cope with a type that is new to it and with one that comes back.
  Value data(Map{{"All", List{ProjectType().Wrap(project), OwnerType().Wrap(owner), Map{{"Name", "map"}},
                              ProjectType().Wrap(project), OwnerType().Wrap(owner)}}});
  // Name is read at three places in the body: written, compared and measured. The map's Name is
  // "map", hence the 3 in its group.
  EXPECT_EQ(Render("{{range .All}}[{{.Name}}|{{if eq .Name \"bert\"}}b{{end}}|{{len .Name}}]{{end}}", data),
            "[Demo||4][bert|b|4][map||3][Demo||4][bert|b|4]");
  // The first element has Labels and the second does not. Reusing what was found for the first
  // would hide the error, which has to name Owner.
  EXPECT_EQ(Render("{{range .All}}{{.Labels}}{{end}}", data),
            "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <{{.Labels}}>: can't evaluate "
            "field Labels in type Owner");
}

// A method's argument may assign the variable whose map holds the
// receiver: the receiver is read before and stays what it was.
TEST(Execute, AnArgumentAssigningTheReceiversVariableLeavesTheReceiver) {
  auto project = std::make_shared<const Project>(Project{"Demo", {"anna"}, {"ui"}, 3});
  // The function returns a new map with the project under P. Once the template has stored it, the
  // variable is what holds that map.
  FuncMap funcs{{"fresh", [project](Args) -> Result { return Value(Map{{"P", ProjectType().Wrap(project)}}); }}};
  // The argument replaces the map in the variable by 4 and also yields 4, so Percent computes 300
  // / 4 = 75. The receiver must not rely on the variable still holding the map during the call.
  // Afterwards the variable prints 4, so the assignment did take place.
  EXPECT_EQ(Render("{{$m := fresh}}{{$m.P.Percent ($m = 4)}} {{$m}}", Value(), funcs), "75 4");
}

// A long text of a record is shared with the record, which it keeps alive;
// it reads, compares and is escaped as any text, and trusted HTML shared
// with its holder is written as it is.
TEST(Execute, TextsSharedWithTheirRecordAreTexts) {
  // 35 characters, the number the len action prints below. The markup at the end shows that a
  // shared text is escaped like any other.
  const std::string name = "A name longer than a short text <b>";
  auto project = std::make_shared<const Project>(Project{name, {"a rather long owner name"}, {"ui"}, 1});
  // A result needs some content before the inner block fills it; starting as an error means that a
  // read that did not happen fails the check below.
  Result field = base::Error("not read");
  {
    // The wrapped value lives only inside this block. With it gone and the project pointer reset,
    // the field is left as the only thing keeping the record alive.
    const Value wrapped = ProjectType().Wrap(project);
    field = wrapped.AsRecord().Call("Name", {});
  }
  ASSERT_TRUE(field.Ok());
  project.reset();  // the text holds the record now
  EXPECT_EQ(field->GetKind(), Value::Kind::kString);
  EXPECT_EQ(field->AsString(), name);
  EXPECT_TRUE(field->Truth());
  // One string is wrapped twice below, once as trusted and once as plain text, so the trust
  // belongs to the value and not to the characters.
  auto html = std::make_shared<const std::string>("<em>kept</em>");
  // Every place writes the shared values as it writes their copies.
  Value shared(Map{{"Name", *field},
                   {"HTML", Value::TrustedShared(html)},
                   {"Text", Value::Shared(html)},
                   {"None", Value::Shared(nullptr)}});
  // The same page data built from copies. The entry None pairs a shared null pointer with a nil
  // value, and the two have to be written alike.
  Value copied(Map{{"Name", Value(name)}, {"HTML", Value::Trusted(*html)}, {"Text", Value(*html)}, {"None", Value()}});
  // Uses the values as operand of a comparison, as argument of len, in HTML text, in a quoted
  // attribute, in a URL, in a script and in a textarea, since each of these may read a text in its
  // own way.
  const std::string page =
      "{{.Name}}|{{if eq .Name \"" + name +
      "\"}}same{{end}}|{{len .Name}}|{{.HTML}}|{{.Text}}|{{.None}}|<a title=\"{{.HTML}}\" href=\"/{{.Name}}\">"
      "<script>var t = {{.Text}}, h = {{.HTML}};</script><textarea>{{.HTML}}</textarea>";
  // This compares two runs only with each other, so it would also hold if both failed with the
  // same message. The next check pins the beginning of the real output and rules that out.
  EXPECT_EQ(Render(page, shared), Render(page, copied));
  EXPECT_THAT(Render(page, shared), HasSubstr("A name longer than a short text &lt;b&gt;|same|35|<em>kept</em>|"));
}

TEST(Execute, LenOfAFieldIsTheLengthOfItsValue) {
  // A record tells the length of a list or map member without building it;
  // every other field is read and measured.
  auto project = std::make_shared<const Project>(Project{"Demo", {"anna"}, {"ui", "db"}, 3, {{"a", 1}, {"b", 2}}});
  // There is no key Nil in this map, so the last row reaches a missing key and then asks for a
  // field of it.
  Value data(Map{{"Project", ProjectType().Wrap(project)}, {"Map", Map{{"a", 1}, {"l", List{1, 2, 3, 4}}}}});
  const std::string at = "EXEC ERROR: template: pages/page.tmpl:1: executing \"page.tmpl\" at <";
  // The second row measures the labels before and after a range has read them, and the answer must
  // be 2 both times. The error rows separate two causes: a value that has no length is reported by
  // len, while a field that cannot be read fails before len is called and keeps its own message.
  const Case cases[] = {
      {"{{len .Project.Labels}} {{len .Project.Scores}} {{len .Project.Tags}} {{len .Project.Name}}", "2 2 3 4"},
      {"{{$p := .Project}}{{len $p.Labels}}{{range .Project.Labels}}{{.}}{{end}}{{len $p.Labels}}", "2uidb2"},
      {"{{len .Map.l}} {{len .Map}} {{if eq (len .Project.Labels) 2}}two{{end}}", "4 2 two"},
      {"{{len .Project.Initials}} {{range .Project.Initials}}{{.}}{{end}} {{not (len .Project.Initials)}}",
       "2 ud false"},
      {"{{len .Project.Owner}}", at + "{{len .Project.Owner}}>: error calling len: len of type Owner"},
      {"{{len .Project.Nope}}", at + "{{len .Project.Nope}}>: can't evaluate field Nope in type Project"},
      {"{{len .Map.a}}", at + "{{len .Map.a}}>: error calling len: len of type int"},
      {"{{len .Nil.Labels}}", at + "{{len .Nil.Labels}}>: nil pointer evaluating field Labels"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

// A record described by a field table: its template type is the table,
// one field computed of the record and one shown to some readers only.
struct Member {
  std::string Name;
  std::string Email;
  std::vector<std::string> Teams;
  bool Hidden = false;

  // Listed in the field table beside the data members, and read by templates in the same way. An
  // empty name gives an empty string.
  std::string Initial() const { return Name.substr(0, 1); }
};

// The parameter has no name because its value is not used: only its type counts, to pick this
// table among overloads. Email is the one field marked for some readers, which makes it the one
// that can be withheld.
constexpr auto FieldsOf(const Member&) {
  return base::Fields{base::Field{"Name", &Member::Name},
                      base::Field{"Email", &Member::Email, base::Shown::ToSomeReaders},
                      base::Field{"Teams", &Member::Teams}, base::Field{"Initial", &Member::Initial}};
}

// Decides per record, not per field. When it says yes, only the field marked in the table comes
// out empty; name, initial and teams are shown as before.
struct withholdHidden {
  bool Withholds(const Member& m) const { return m.Hidden; }
};

TEST(Execute, ARecordTypeOfAFieldTableShowsItsFieldsUnderTheirKeys) {
  // Three types for one struct. The first has no rule for withholding and so shows the address
  // even of a hidden member; the second asks withholdHidden.
  static const auto* shown = &(new RecordType<Member>("Member"))->TableFields();
  static const auto* guarded = &(new RecordType<Member>("Member"))->TableFields(withholdHidden{});
  // The order matters: Field is called after TableFields and replaces the entry the table made for
  // Name.
  static const auto* computed =
      &(new RecordType<Member>("Member"))->TableFields().Field("Name", [](const std::shared_ptr<const Member>& m) {
        return Value("Mx " + m->Name);
      });
  const std::string text = "{{.M.Name}} ({{.M.Email}}) {{.M.Initial}} {{len .M.Teams}}{{range .M.Teams}} {{.}}{{end}}";
  // Both states run through all three types, so the output of the first and the last is also shown
  // not to depend on Hidden.
  for (bool hidden : {false, true}) {
    auto member = std::make_shared<const Member>(Member{"anna", "anna@example.org", {"ui", "db"}, hidden});
    EXPECT_EQ(Render(text, Map{{"M", shown->Wrap(member)}}), "anna (anna@example.org) a 2 ui db");
    EXPECT_EQ(Render(text, Map{{"M", guarded->Wrap(member)}}),
              hidden ? "anna () a 2 ui db" : "anna (anna@example.org) a 2 ui db");
    EXPECT_EQ(Render("{{.M.Name}}", Map{{"M", computed->Wrap(member)}}), "Mx anna")
        << "a field set after the table takes its place";
  }
}

TEST(Execute, ARecordSharedByThreadsGivesEveryOneTheSameLists) {
  // A record keeps the lists it built from its members: readers on several
  // threads share them, and every reading sees the member as it is.
  auto project = std::make_shared<const Project>(Project{"Demo", {"anna"}, {"ui", "db", "api"}, 3});
  Value data(Map{{"Project", ProjectType().Wrap(project)}});
  // One set and one data value serve all the threads without a lock, which works because executing
  // does not change the set.
  Set set;
  // Asks for the length first, then walks the list, tests it and indexes it, so readings with and
  // without a built list are mixed across the threads.
  ASSERT_TRUE(set.Parse("p.tmpl",
                        "{{len .Project.Labels}}:{{range .Project.Labels}}[{{.}}]{{end}}"
                        "{{if .Project.Labels}}!{{end}}{{index .Project.Labels 2}}")
                  .Ok());
  std::vector<std::thread> threads;
  // One counter per thread, all created before the first thread starts. Each thread writes only
  // its own, and the vector is not resized, so no lock is needed.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The number is captured by value, because the loop changes it while the thread runs; the rest
    // is shared by reference and has to outlive the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        auto out = set.Execute("p.tmpl", data);
        if (out.Ok() && *out == "3:[ui][db][api]!api") ++good[static_cast<size_t>(t)];
      }
    });
  }
  // Joining comes before the counters are read, and before the set and the data go out of scope.
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 100);
}

TEST(Execute, TimesPrintAndOfferMethods) {
  // The last argument is the offset from UTC in seconds: 3600 makes it 09:05 one hour east, which
  // is 08:05 in UTC.
  base::Time t = base::Time::Date(2018, 3, 7, 9, 5, 0, 0, 3600);
  // UTC is called in the middle of a chain and Format on its result, with a layout written in
  // terms of a fixed reference time. The zone has only an offset, so printing the time shows +0100
  // twice.
  EXPECT_EQ(Render("{{.T.UTC.Format \"2006-01-02T15:04:05-0700\"}} {{.T.Year}} {{.T}}", Value(Map{{"T", t}})),
            "2018-03-07T08:05:00+0000 2018 2018-03-07 09:05:00 +0100 +0100");
}

TEST(Set, CopiesExecuteConcurrently) {
  Set base;
  ASSERT_TRUE(base.Parse("frame.tmpl",
                         "{{define \"row\"}}<tr><td>{{.}}</td></tr>{{end}}"
                         "{{define \"page\"}}<table>{{range .}}{{template \"row\" .}}{{end}}</table>{{end}}")
                  .Ok());
  List rows;
  for (int i = 0; i < 50; ++i) rows.push_back(Value(fmt::format("r{}", i)));
  Value data(std::move(rows));
  // Computed on one thread before the others start, so that every later run is compared with an
  // undisturbed result.
  std::string want = *base.Execute("page", data);
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread makes its own copy, at the same time as the others. That is allowed because
      // nothing changes base once the threads are running.
      Set mine = base;
      // Half of the threads change their copy while the others are reading trees they share with
      // it. The parse must therefore leave the shared map alone, and the page has to come out the
      // same with or without the extra template.
      if (t % 2 == 0) (void)mine.Parse("extra.tmpl", "{{define \"extra\"}}x{{end}}");
      for (int i = 0; i < 200; ++i) {
        auto out = mine.Execute("page", data);
        if (out.Ok() && *out == want) ++good[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  // A single failed or differing run lowers a count below 200. The checks run here, after the
  // join, so the threads themselves only count.
  for (int g : good) EXPECT_EQ(g, 200);
}

}  // namespace
}  // namespace vnx::platform::tmpl
