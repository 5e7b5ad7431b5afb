// The 29 demonstration test cases: 12 of the search engine project, 17 of
// the project of this web application.

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/duration/duration.h"
#include "platform/base/time.h"
#include "store/dummydata/build_steps.h"

namespace vnx::store::dummydata {

namespace base = platform::base;
namespace id = domain::id;
namespace project = domain::project;
namespace test = domain::test;
using base::Time;

namespace {

// The message of version 1 of a case. initial() sets it for single-version rows, and "Search for
// Recipes" names it directly because it lists its two versions by hand.
constexpr std::string_view kInitialCaseMessage = "Initial test case created";

// --- SUT versions of the first project's cases ---

struct SutRow {
  // The name becomes both the key in the version map and the Name of the record stored under it,
  // so it must be unique within one SutChoice. A repeated name would replace the earlier row's
  // variants.
  std::string_view name;
  std::vector<std::string_view> variants;
};
using SutChoice = std::vector<SutRow>;

// These rows are copied into kD and kDAI below. Namespace-scope objects of one source file are
// initialised from top to bottom, so the three rows have to stay above the two choices.
const SutRow kDesktop = {"Desktop", {"v512", "v777", "v902", "v1018"}};
const SutRow kAndroid = {"Android", {"0.8.0", "4.4.0", "4.4.1", "5.3.1"}};
const SutRow kIos = {"iOS", {"0.22.0", "7.5.0.0", "7.5.2.0"}};
const SutChoice kD = {kDesktop};
// A choice for cases that cover every platform of the first project. Its content matches the map
// buildLumisearchVersions makes for that project, but nothing links the two, so a variant added
// there does not appear in the cases.
const SutChoice kDAI = {kDesktop, kAndroid, kIos};

// Every call builds a map, Version records and variant lists of their own.
SharedMap<VersionMap> newVersions(const SutChoice& choice) {
  // An empty choice gives an empty map behind a non-null pointer. With kD the result has one
  // entry, "Desktop", whose four variants keep the order of the row, while the entries themselves
  // are ordered by the map's key.
  VersionMap map;
  for (const SutRow& row : choice) {
    project::Version v{.Name = std::string(row.name), .Variants = {}};
    for (std::string_view variant : row.variants) v.Variants.push_back({.Name = std::string(variant)});
    // v.Name is passed as an lvalue, so the key is a copy, and the record then moves into the map
    // with its own name intact.
    map.insert_or_assign(v.Name, std::move(v));
  }
  // The map is moved into a const object, so holders of the pointer can read it but not change it.
  // That is what lets several records point to one object.
  return std::make_shared<const VersionMap>(std::move(map));
}

// --- Preconditions ---

const std::array<std::vector<std::string_view>, 4> kPreconditionSets = {{
    {"Lumisearch is opened. The third theme is not selected in the settings."},
    {"Lumisearch is opened.", "\"Español de España\" is not selected in the language settings of Lumisearch."},
    {"Lumisearch is opened"},
    {"Lumisearch is opened.", "Large is selected as font size in the settings."},
}};

// Set numbers count from 1 while the array counts from 0, so set 2 reads index 1 and gives two
// preconditions: the opened page and the language not selected. Numbers outside 1 to 4 make at()
// throw std::out_of_range; 0 does so too, because -1 converts to the largest std::size_t.
std::vector<test::Precondition> preconditions(int set) {
  std::vector<test::Precondition> out;
  for (std::string_view text : kPreconditionSets.at(static_cast<std::size_t>(set - 1))) {
    // Id and TestVersion are 0 in every precondition, so they cannot be used to tell the entries
    // apart. Only the position in the vector and the content differ.
    out.push_back({.Id = 0, .TestVersion = 0, .Content = std::string(text)});
  }
  return out;
}

// --- The table ---

// When a version was created, as seen from the build.
enum class Created { kUtcDayBack, kUtcTwoDaysBack, kUtcTwoHoursBack, kLocalDayBack };

// Reads the clock on every call and does not round the result. The two versions of one case
// therefore get separately read times, and the dates are relative to the moment of the build
// instead of being fixed.
Time creationDate(Created c) {
  switch (c) {
    case Created::kUtcDayBack:
      return Time::Now().AddDate(0, 0, -1);
    case Created::kUtcTwoDaysBack:
      return Time::Now().AddDate(0, 0, -2);
    case Created::kUtcTwoHoursBack:
      return Time::Now().Add(-2 * base::kHour);
    case Created::kLocalDayBack:
      return Time::NowLocal().AddDate(0, 0, -1);
  }
  // Every enumerator returns inside the switch, so this line is reached only by a value outside
  // the enumeration. Having no default label lets a compiler warn when a new enumerator is not
  // handled.
  return Time::Now();
}

// Holds views and owns no text. The tables fill it from string literals, which live as long as the
// program; a view of a temporary string would dangle, since the tables stay in static storage.
// buildCase copies the text into owned strings.
struct StepText {
  std::string_view action;
  std::string_view expected;
};

// What can differ between two versions of one case. The rows are filled by position, so a change
// in the order of the fields must be carried into initial() and into the hand-written versions of
// "Search for Recipes". Preconditions, duration, creation date and steps belong to CaseRow and are
// the same for all versions of a case.
struct CaseVersionRow {
  int32_t nr;
  std::string_view message;
  bool minor;
  std::string_view description;
  SutChoice sut;  // the first project's cases only
};

// One case of the tables, also filled by position. buildCase turns it into a Case with one
// CaseVersion per entry of versions.
struct CaseRow {
  std::string_view name;
  // buildCase keeps this order, and the header promises newest first for the maps recorded in
  // Sharing, so a new version goes to the front with the highest number.
  std::vector<CaseVersionRow> versions;  // newest first
  // A set number from 1 to 4 as preconditions() takes it, not an index into kPreconditionSets.
  int preconditionSet;
  // The planned duration, passed to NewDuration as its middle argument.
  int32_t minutes;
  Created created;
  std::vector<StepText> steps;  // the same in every version
  // The name in the versions' identifiers, when it differs from the case's.
  std::string_view versionName = {};
};

// The version list of a case that was never edited: a single version with number 1 that is not
// minor. The second project's rows leave sut empty, because their versions take the shared map and
// buildCase then never looks at sut.
std::vector<CaseVersionRow> initial(std::string_view description, SutChoice sut = {}) {
  return {{1, kInitialCaseMessage, false, description, std::move(sut)}};
}

constexpr std::string_view kInstall = "Add Lumisearch as a search engine to your browser";
// A step used by several cases. It carries no number, since its place in the row decides that: it
// is step 2 of "Change Theme" but step 1 of "Change Language".
constexpr StepText kOpenMenu = {"Open the menu at the top right.", "The sidebar opens."};
constexpr StepText kOpenEditor = {"Open a test case and click \"Edit\".", "The test case is shown as a form."};

// The order of the rows is a contract with CaseAt: the twelve rows take positions 0 to 11, from
// ChangeTheme to InstallForEdge. A row that is added, removed or moved needs the same change in
// the enumeration, or protocols and sequences will refer to the wrong case. The table is built at
// the first call and then kept.
const std::vector<CaseRow>& lumisearchRows() {
  static const std::vector<CaseRow> rows = {
      {"Change Theme",
       initial("Change the theme of the user interface", kD),
       1,
       5,
       Created::kUtcDayBack,
       {{"Type \"apple\" into the search bar and press Enter.", "The search results for \"apple\" are shown."},
        kOpenMenu,
        {"Click \"Settings\" and select the third theme.", "The user interface changes into the blue-green design."}}},
      {"Search for Websites",
       initial("A default keyword-search", kDAI),
       1,
       5,
       Created::kUtcDayBack,
       {{"Type \"vorantis\" into the search bar and press Enter.", "A list of websites matching the query appears."},
        {"Click the first search result.", "The website of the search result is shown."}}},
      {"Search for Images",
       initial("A image search", {kDesktop, {"Android", {"4.4.0", "4.4.1", "5.3.1"}}, {"iOS", {"7.5.0.0", "7.5.2.0"}}}),
       1,
       5,
       Created::kUtcDayBack,
       {{"Type \"sunset\" into the search bar and select \"Images\" below it.", "Images are shown as search results."},
        {"Click the first image.", "The image is shown enlarged."}}},
      {"Search for Definitions",
       initial("A search for a definition", kDAI),
       1,
       3,
       Created::kUtcDayBack,
       {{"Type \"define serendipity\" into the search bar and press Enter.",
         "Definitions is selected below the search bar and the meaning of the word is shown."}}},
      {"Change Language",
       initial("Change the language settings",
               {{"Desktop", {"v777", "v902", "v1018"}}, {"iOS", {"7.5.0.0", "7.5.2.0"}}}),
       2,
       7,
       Created::kUtcDayBack,
       {kOpenMenu,
        {"Click \"Settings\", then \"Language\".", "The list of languages is shown."},
        {"Select \"Español de España\".", "The user interface is shown in Spanish."},
        {"Reload the page.", "The user interface is still shown in Spanish."}}},
      {"Install Lumisearch for Chrome",
       initial(kInstall, kD),
       3,
       8,
       Created::kUtcTwoDaysBack,
       {{"Open Lumisearch in Chrome and scroll to the bottom of the page.",
         "The page scrolls down and the link \"Add to Chrome\" is shown."},
        {"Click \"Add to Chrome\".", "A notification asks whether Lumisearch should be added."},
        {"Confirm the notification.", "The notification closes."},
        {"Type a query into the address bar of Chrome and press Enter.",
         "The search results of Lumisearch are shown."}}},
      {"Change Font Size",
       initial("Change the font size of the search engine", kDAI),
       4,
       7,
       Created::kUtcDayBack,
       {kOpenMenu,
        {"Click \"Settings\", then \"Font size\".", "The font sizes Small, Medium, Large and Largest are offered."},
        {"Select \"Largest\".", "The font size increases."},
        {"Select \"Small\".", "The font size decreases."},
        {"Select \"Medium\".", "The font size lies between the small and the large one."}}},
      {"Map",
       initial("Search a place and view it on a map", kDAI),
       3,
       5,
       Created::kUtcDayBack,
       {{"Type \"Eiffel Tower\" into the search bar and press Enter.",
         "Search results about the Eiffel Tower are shown."},
        {"Select \"Maps\" below the search bar.", "A map with the Eiffel Tower marked on it appears."},
        {"Click \"Route\".", "A form for the start and the destination of a route opens."},
        {"Allow the browser to share your location.", "Your coordinates are entered as the start of the route."}}},
      {"Enable Autosuggestion",
       initial("Enable autosuggestion in your settings",
               {{"Desktop", {"v1018"}}, {"Android", {"5.3.1"}}, {"iOS", {"7.5.2.0"}}}),
       3,
       6,
       Created::kUtcDayBack,
       {kOpenMenu,
        {"Click \"Settings\".", "The settings are shown."},
        {"Switch \"Autosuggestion\" on.", "The switch shows that autosuggestion is on."},
        {"Click \"Save\".", "A message confirms that the settings were saved."},
        {"Go back to the start page.", "The start page is shown."},
        {"Type \"wea\" into the search bar.", "Suggestions such as \"weather\" appear below the search bar."}}},
      {"Search for Recipes",
       {{2, "Correcting a spelling mistake", true, "A search for recipes", kDAI},
        {1,
         kInitialCaseMessage,
         false,
         "A search for receipts",
         {{"Chrome", {"v0.2", "v0.3.1", "v0.4.6", "v42.5.25"}},
          {"Firefox", {"v0.1.11", "v0.2.49", "v0.4.0", "v0.4.6"}},
          {"Microsoft Edge", {"v0.175", "v0.204", "v1000", "v1019"}}}}},
       3,
       3,
       Created::kUtcDayBack,
       {{"Type \"pancakes\" into the search bar and select \"Recipes\" below it.",
         "Recipes for pancakes are shown as search results."}}},
      {"Install Lumisearch for Firefox",
       initial(kInstall, kD),
       3,
       3,
       Created::kUtcTwoHoursBack,
       {{"Open Lumisearch in Firefox and scroll to the bottom of the page.",
         "The page scrolls down and the link \"Add to Firefox\" is shown."},
        {"Click \"Add to Firefox\".", "A notification asks whether Lumisearch should be added."},
        {"Click \"Add\" in the notification.", "A second notification confirms that Lumisearch was added."},
        {"Open the list of search engines in the search bar of Firefox.",
         "The icon of Lumisearch is shown in the list."},
        {"Select Lumisearch and search for \"weather\".",
         "A pop up asks whether Lumisearch should become the default search engine."}}},
      {"Install Lumisearch for Microsoft Edge",
       initial(kInstall, kD),
       3,
       3,
       Created::kUtcTwoHoursBack,
       {{"Open Lumisearch in Microsoft Edge and scroll to the bottom of the page.",
         "The page scrolls down and the link \"Add to Microsoft Edge\" is shown."},
        {"Click \"Add to Microsoft Edge\".", "Lumisearch is added to the search engines of the browser."},
        {"Type a query into the address bar of Microsoft Edge and press Enter.",
         "The search results of Lumisearch are shown."}}},
  };
  return rows;
}

// Every case of the second project: precondition set 3, 5 minutes, created
// a day back in local time, vnxVariants as SUT versions.
CaseRow vnx(std::string_view name, std::string_view description, std::vector<StepText> steps,
            std::string_view versionName = {}) {
  // versions, preconditionSet, minutes, created, steps and versionName follow the field order of
  // CaseRow. Without a versionName the field stays empty, and buildCase falls back to the case's
  // name.
  return {name, initial(description), 3, 5, Created::kLocalDayBack, std::move(steps), versionName};
}

// These seventeen rows follow the twelve of the first project, so "Sign in" has position 12 and
// "Print" position 28. Their order must match CaseAt from SignIn on, as for the first table.
const std::vector<CaseRow>& vorantisRows() {
  static const std::vector<CaseRow> rows = {
      vnx("Sign in", "A user signs in.",
          {{"Click \"Sign In\" in the navigation bar.", "The sign-in dialog opens."},
           {"Enter your user name and password and click \"Sign In\".",
            "The dialog closes and your name is shown in the navigation bar."}}),
      vnx("Sign out", "A user signs out.",
          {{"Click your name in the navigation bar.", "A menu with \"Sign Out\" opens."},
           {"Click \"Sign Out\".", "You are signed out and \"Sign In\" is shown in the navigation bar."}}),
      vnx("Registration", "A user gets registrated.",
          {{"Click \"Register\" in the navigation bar.", "The registration form is shown."},
           {"Fill in the form and click \"Register\".", "The new account is created and listed among the users."}}),
      vnx("Create a Project", "A new project is created.",
          {{"Click \"New\" and then \"New Project\".", "The form for a new project is shown."},
           {"Enter a name and a description and click \"Create Project\".",
            "The dashboard of the new project is shown."}}),
      vnx("Comment on a test case", "Create a new comment.",
          {{"Open a test case, write a comment below it and click \"Comment\".",
            "The comment is shown below the test case."}}),
      vnx("Comment on a test sequence", "Create a new comment.",
          {{"Open a test sequence, write a comment below it and click \"Comment\".",
            "The comment is shown below the test sequence."}}),
      vnx("Create test case", "A new test case is created.",
          {{"Open the test cases of a project and click \"New Test Case\".", "The form for a new test case is shown."},
           {"Enter a name and a description and click \"Save\".", "The page of the new test case is shown."}}),
      vnx("Add test steps", "A new test step is added to an existing test case.",
          {kOpenEditor,
           {"Click \"Add Test Step\", enter an action and an expected result and click \"Save\".",
            "The new step is listed at the end of the test steps."}}),
      vnx("Edit a test case", "An existing test case is edited.",
          {kOpenEditor,
           {"Change the description.", "The new description is shown in the form."},
           {"Click \"Save\" and enter a commit message.", "The test case is shown with the new description."}}),
      vnx("Execute a test case", "An existing test case is executed.",
          {{"Open a test case and click \"Start\".", "The first step of the execution is shown."},
           {"Enter a result for every step and click \"Finish\".", "The summary of the execution is shown."}}),
      vnx("Create test sequence", "Group multiple test cases in one test sequence.",
          {{"Open the test sequences of a project and click \"New Test Sequence\".",
            "The form for a new test sequence is shown."},
           {"Add test cases, enter a name and click \"Save\".",
            "The page of the new test sequence lists the chosen test cases."}}),
      vnx("Assign a test case", "Assign a test case.",
          {{"Open a test case and click \"Assign\".", "A dialog lists the members of the project."},
           {"Select a tester and click \"Assign\".", "The test case appears in the task list of the tester."}}),
      vnx("Assign a test sequence", "Assign a test sequence.",
          {{"Open a test sequence and click \"Assign\".", "A dialog lists the members of the project."},
           {"Select a tester and click \"Assign\".", "The test sequence appears in the task list of the tester."}}),
      // The identifiers of its version name it with a lower-case v.
      vnx("View protocols", "View the details of a protocol.",
          {{"Open the protocols of a project.", "The list of protocols is shown."},
           {"Click a protocol in the list.", "The details of the protocol are shown."}},
          "view protocols"),
      vnx("time execution", "The time of an test execution is stopped.",
          {{"Click \"Start\".", "The step-by-step execution and the timer start."},
           {"Pause the timer.", "The timer stops counting."},
           {"Continue the timer.", "The timer continues counting."},
           {"Continue the execution and finish it.",
            "The timer stopps. The execution time is saved with the test protocol."}}),
      vnx("Versioning", "Test cases are versioned.",
          {{"Edit a test case and save it with a commit message.", "A new version of the test case is created."},
           {"Click \"History\".", "Every version of the test case is listed with its commit message."}}),
      vnx("Print", "Print a test sequence, test case, protocol or a list of them.",
          {{"Open a test case and click \"Print\".", "The print view of the test case opens."},
           {"Open a test sequence and click \"Print\".", "The print view of the test sequence opens."},
           {"Open the protocols of a project and click \"Print\".", "The print view of the list of protocols opens."}}),
  };
  return rows;
}

// A case of the row in the project; `shared` is the map every version
// holds, or null for a map of its own per version.
test::Case buildCase(const CaseRow& row, const project::Project& p, const SharedMap<VersionMap>& shared,
                     std::vector<SharedMap<VersionMap>>& held) {
  // Appends one entry to held for each version, in the order of TestCaseVersions, so that held[i]
  // is the map object behind version i. The caller passes an empty vector for each case to keep
  // that match.
  test::Case c;
  c.Name = std::string(row.name);
  c.Project = p.ID();
  // Used only for the identifiers of the versions; the case keeps row.name. For "View protocols"
  // the case is named with a capital V while its version identifiers carry "view protocols".
  std::string versionName(row.versionName.empty() ? row.name : row.versionName);
  for (const CaseVersionRow& vr : row.versions) {
    test::CaseVersion v;
    v.VersionNr = vr.nr;
    v.Message = std::string(vr.message);
    v.IsMinor = vr.minor;
    v.Description = std::string(vr.description);
    v.Preconditions = preconditions(row.preconditionSet);
    // Counting starts again for every version, and the increment comes before the use, so the
    // three steps of "Change Theme" get the indexes 1, 2 and 3.
    int32_t index = 0;
    for (const StepText& s : row.steps) {
      v.Steps.push_back({.Action = std::string(s.action), .ExpectedResult = std::string(s.expected), .Index = ++index});
    }
    v.Case = id::NewTestID(p.ID(), versionName, id::TestKind::Case);
    v.Duration = domain::duration::NewDuration(0, row.minutes, 0);
    // With a shared map this copies only the pointer, so all cases of the second project end up
    // with the same object. Without one, each version gets its own: "Search for Recipes" receives
    // two, one for Desktop, Android and iOS and one for the three browsers.
    SharedMap<VersionMap> versions = shared ? shared : newVersions(vr.sut);
    // The record holds a copy of the content, while held keeps the object itself. The copy has to
    // come first, because the next statement moves the pointer away and leaves versions null.
    v.Versions = *versions;
    held.push_back(std::move(versions));
    v.CreationDate = creationDate(row.created);
    c.TestCaseVersions.push_back(std::move(v));
  }
  return c;
}

}  // namespace

// Needs both projects and vnxVariants in the set. BuildSet passes the set's own sharing member as
// the second argument, so set and sharing overlap; this works because only Projects and
// vnxVariants are read from set while caseVersions is written.
std::vector<test::Case> buildCases(const DataSet& set, Sharing& sharing) {
  std::vector<test::Case> cases;
  // Appends one entry to cases and one to sharing.caseVersions per row, which keeps the two
  // vectors parallel. Both only grow, so caseVersions must be empty when the build starts.
  auto add = [&](const std::vector<CaseRow>& rows, const project::Project& p, const SharedMap<VersionMap>& shared) {
    for (const CaseRow& row : rows) {
      std::vector<SharedMap<VersionMap>> held;
      cases.push_back(buildCase(row, p, shared, held));
      sharing.caseVersions.push_back(std::move(held));
    }
  };
  // The first project goes first because CaseAt gives it the positions from 0. The null pointer
  // makes buildCase create a separate map for each version from the sut of its row.
  add(lumisearchRows(), set.Projects.at(0), nullptr);
  // A null vnxVariants would not fail here: buildCase would take it as a request for separate maps
  // and build empty ones, as these rows have no sut.
  add(vorantisRows(), set.Projects.at(1), set.vnxVariants);
  // "Change Theme" carries labels of its own with the content of the first
  // project's first two.
  const auto& labels = set.Projects.at(0).Labels;
  // Copies "High Priority" and "Low Priority" with their colours, so later changes to the
  // project's labels would not reach the case. The range needs at least two labels in the project;
  // it has five. The other cases get no labels here.
  cases.at(ChangeTheme).Labels.assign(labels.begin(), labels.begin() + 2);
  return cases;
}

}  // namespace vnx::store::dummydata
