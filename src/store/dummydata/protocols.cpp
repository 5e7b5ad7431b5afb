// The 32 demonstration protocols of the first project's test cases, all on
// the SUT version "Desktop". No sequence protocols belong to the set.

#include <string_view>
#include <utility>
#include <vector>

#include "domain/duration/duration.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "store/dummydata/build_steps.h"

namespace vnx::store::dummydata {

namespace test = domain::test;
using domain::duration::NewDuration;
using test::Result;

namespace {

constexpr Result P = Result::Pass;
constexpr Result F = Result::Fail;
constexpr Result PS = Result::PartiallySuccessful;
// Used for single steps only. A step left unassessed does not settle the protocol's result: one
// run of "Change Language" with {P, P, P, NA} is a Pass.
constexpr Result NA = Result::NotAssessed;

// The texts of one step result; a step without an entry has none.
struct StepNote {
  // buildProtocols subtracts 1 to get the position, so 0 or a number beyond the row's steps makes
  // its at() throw.
  int step;  // from 1
  std::string_view observed;
  std::string_view comment = {};
};

// Rows are filled by position, so the order of the members is part of the table's format. The
// members with defaults come last, which lets a plain run stop after its steps; a row with notes
// but no comment writes {} for the comment to reach them.
struct ProtocolRow {
  CaseAt testCase;
  int32_t versionNr;
  int32_t protocolNr;
  std::string_view variant;
  // Entered by hand and not worked out from the steps. The Edge run {P, F, PS} counts as
  // PartiallySuccessful, while the "Change Font Size" run {P, P, P, F, P} counts as Fail.
  Result result;
  // The length is not checked while building; the test of the protocols compares it with the steps
  // of the version.
  std::vector<Result> steps;  // one per step of the recorded version, in order
  std::string_view comment = {};
  std::vector<StepNote> notes = {};
  // Minutes spent outside the steps. One row, the third run of "Change Theme", replaces the
  // default with 2.
  int32_t otherMinutes = 5;
};

// Texts that more than one row uses. The views point to string literals, which live as long as the
// program, so the rows can hold them without copying.
constexpr std::string_view kResultsViewed = "The search results are viewed.";
constexpr std::string_view kSidebarOpens = "The sidebar opens.";
constexpr std::string_view kBlueGreen = "The user interface changes into the blue-green design.";
constexpr std::string_view kFontSizeSwapped = "The font size is implemented the opposite way around";
constexpr std::string_view kScrollsDown = "The page scrolls down";
constexpr std::string_view kNotificationAppeared = "The the notification appeared.";

// A case of six steps, every step passed without texts: the four runs of
// "Enable Autosuggestion".
const std::vector<Result> kSixPasses = {P, P, P, P, P, P};

// Built on the first call and then kept, so the reference stays valid. The rows copy kSixPasses, a
// vector at namespace scope, so the first call must come after this file's own variables are
// initialised.
const std::vector<ProtocolRow>& protocolRows() {
  static const std::vector<ProtocolRow> rows = {
      {ChangeTheme,
       1,
       1,
       "v1018",
       F,
       {P, P, F},
       {},
       {{1, kResultsViewed}, {2, kSidebarOpens}, {3, "The icons didn't disappear."}}},
      {ChangeTheme,
       1,
       2,
       "v1018",
       PS,
       {P, P, PS},
       "Change the green color from light green to dark green.",
       {{1, kResultsViewed},
        {2, kSidebarOpens},
        {3, kBlueGreen, "The color is light green not dark green as it is supposed to."}}},
      {ChangeTheme, 1, 3, "v1018", P, {P, P, P}, {}, {{1, kResultsViewed}, {2, kSidebarOpens}, {3, kBlueGreen}}, 2},
      {ChangeTheme, 1, 4, "v1018", P, {P, P, P}, {}, {{1, kResultsViewed}, {2, kSidebarOpens}, {3, kBlueGreen}}},
      {SearchForWebsites,
       1,
       1,
       "v1018",
       P,
       {P, P},
       {},
       {{1, "as expected"}, {2, "The website of \"Vorantis\" is viewed."}}},
      {SearchForWebsites,
       1,
       2,
       "v1018",
       P,
       {P, P},
       {},
       {{1, "as expected"}, {2, "The website of \"Vorantis\" is viewed."}}},
      {SearchForWebsites, 1, 3, "v1018", P, {P, P}},
      {ChangeLanguage,
       1,
       1,
       "v1018",
       PS,
       {P, P, PS, P},
       "check language selection",
       {{3, {}, "There is no \"Español de España\" to select. Only \"Español\""}}},
      {ChangeLanguage, 1, 2, "v1018", P, {P, P, P, P}},
      {ChangeLanguage,
       1,
       3,
       "v1018",
       F,
       {P, P, F, NA},
       {},
       {{3, "The language always changes to French, independent of which language is selected."}}},
      {ChangeLanguage, 1, 4, "v1018", P, {P, P, P, NA}},
      {ChangeFontSize, 1, 1, "v1018", P, {P, P, P, P, P}},
      {ChangeFontSize,
       1,
       2,
       "v1018",
       F,
       {P, P, P, F, P},
       kFontSizeSwapped,
       {{4, "The font size decreases", "The actions for Medium and Large, Small and Largest have to be swapped."}}},
      {ChangeFontSize,
       1,
       3,
       "v1018",
       F,
       {P, P, P, F, P},
       kFontSizeSwapped,
       {{4, "The font size decreases", "The actions for Medium and Large, Small and Largest have to be swapped."}}},
      {ChangeFontSize, 1, 4, "v1018", P, {P, P, P, P, P}},
      {EnableAutosuggestion, 1, 1, "v1018", P, kSixPasses},
      {EnableAutosuggestion, 1, 2, "v1018", P, kSixPasses},
      {EnableAutosuggestion, 1, 3, "v1018", P, kSixPasses},
      {EnableAutosuggestion, 1, 4, "v1008", P, kSixPasses},
      {SearchForImages,
       1,
       1,
       "v1001",
       F,
       {F, NA},
       {},
       {{1,
         "Web not Images is not selected under the search bar. A list of Websites appears. There are no images "
         "as search results."}}},
      {SearchForImages, 1, 2, "v1018", F, {F, NA}, {}, {{1, "Web not Images is not selected under the search bar."}}},
      {SearchForImages,
       1,
       3,
       "v510",
       F,
       {F, NA},
       {},
       {{1, "The search results are good, but Web instead of Images is selected under the search bar."}}},
      {InstallForFirefox,
       1,
       1,
       "v1018",
       P,
       {P, P, P, P, P},
       {},
       {{1, kScrollsDown},
        {2, kNotificationAppeared},
        {3, kNotificationAppeared},
        {4, "The icon is viewed."},
        {5, "The pop up appeared."}}},
      {InstallForChrome, 1, 1, "v1018", P, {P, P, P, P}},
      {InstallForEdge,
       1,
       1,
       "v1018",
       PS,
       {P, F, PS},
       "Add \"change default search engine\" to the test case description (see comment on test step 2).",
       {{1, kScrollsDown},
        {2, "The test case doesn't define the result for Microsoft Edge.",
         "This is a problem in the test case not the SUT."},
        {3, "The website is displayed.",
         "Microsoft Edge sets Lumisearch as its default search engine instead of adding it as a plug-in. The "
         "description of the test case should say so."}}},
      {SearchForDefinitions, 1, 1, "v1018", PS, {PS}},
      {SearchForDefinitions,
       1,
       2,
       "v1018",
       F,
       {F},
       {},
       {{1,
         "The search results are good, but Web is selected under the search bar. Definitions does not appear in "
         "the row."}}},
      {Map, 1, 1, "v1018", P, {P, P, P, P}},
      {Map, 1, 2, "v1018", F, {P, P, F, NA}, {}, {{3, "Nothing happens."}}},
      {Map, 1, 3, "v1018", F, {P, P, P, F}, {}, {{4, "The coordinates aren't entered automatically."}}},
      // Version 1 of "Search for Recipes", the older of its two.
      {SearchForRecipes, 1, 1, "v1018", P, {P}},
      {SearchForRecipes,
       1,
       2,
       "v1018",
       F,
       {F},
       {},
       {{1,
         "The search results are good, but Web is selected under the search bar. Recipes does not appear in the "
         "row."}}},
  };
  return rows;
}

}  // namespace

// Turns each table row into one protocol, in the order of the table. `cases` must already be
// complete and in the order of CaseAt, because a row finds its case by position and its version by
// number. The protocols copy what they need and keep no reference to `cases`.
std::vector<test::CaseExecutionProtocol> buildProtocols(const std::vector<test::Case>& cases) {
  std::vector<test::CaseExecutionProtocol> protocols;
  for (const ProtocolRow& row : protocolRows()) {
    // Looks up by version number, not position: for "Search for Recipes" number 1 is the second
    // entry. On a miss, the count of protocols so far plus one is the row's place in the table, as
    // each earlier row has added exactly one.
    auto version = cases.at(row.testCase).VersionByNr(row.versionNr);
    // The tables are fixed: a miss is a broken table, found by the first
    // build of the module's tests.
    if (!version)
      platform::base::LogFatalf("The demo protocol {} names no version: {}", protocols.size() + 1,
                                version.Err().Message());
    test::CaseExecutionProtocol p;
    // The identifier comes from the version itself, so it agrees with the case's own records,
    // including the spelling of its name.
    p.TestVersion = (*version)->ID();
    p.ProtocolNr = row.protocolNr;
    p.SUTVersion = "Desktop";
    p.SUTVariant = std::string(row.variant);
    // Rounded to whole seconds, which the tests require. The clock is read anew for each row, so
    // the dates may differ slightly across a build.
    p.ExecutionDate = platform::base::Time::Now().Round();
    for (Result r : row.steps) {
      test::StepExecutionProtocol step;
      // The same five minutes for every step, whatever its result, even for one that was not
      // assessed.
      step.NeededTime = NewDuration(0, 5, 0);
      step.Result = r;
      p.StepProtocols.push_back(std::move(step));
    }
    // Runs after all steps exist, since a note reaches its step by position: a note for step 3
    // changes entry 2. Both texts are set together, so a second note for the same step would
    // replace the first one's texts, and a note without a comment leaves that empty.
    for (const StepNote& note : row.notes) {
      auto& step = p.StepProtocols.at(static_cast<std::size_t>(note.step - 1));
      step.ObservedBehavior = std::string(note.observed);
      step.Comment = std::string(note.comment);
    }
    p.OtherNeededTime = NewDuration(0, row.otherMinutes, 0);
    p.Result = row.result;
    p.Comment = std::string(row.comment);
    protocols.push_back(std::move(p));
  }
  return protocols;
}

}  // namespace vnx::store::dummydata
