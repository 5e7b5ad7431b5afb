// The five demonstration test sequences: three of the search engine
// project, two of the project of this web application.

#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/time.h"
#include "store/dummydata/build_steps.h"

namespace vnx::store::dummydata {

namespace id = domain::id;
namespace project = domain::project;
namespace test = domain::test;
using platform::base::Time;

namespace {

constexpr std::string_view kInitialSequenceMessage = "Initial test sequence created";

// Which map a version's SequenceInfo holds.
enum class InfoMap { kNone, kLumisearch, kVnxVariants };

struct SequenceVersionRow {
  int32_t nr;
  std::string_view message;
  std::vector<CaseAt> cases;  // in execution order
  InfoMap infoMap;
  int32_t durationHours;
  int32_t durationMin;
};

struct SequenceRow {
  std::string_view name;
  std::size_t projectAt;  // in Projects
  std::string_view description;
  bool local;                                // creation dates in local time rather than UTC
  std::vector<SequenceVersionRow> versions;  // newest first
};

// "Assign" and "Comment" hold one version each. Their single version is
// number 1, since a version's number is its place in the list (version v of
// n at position n - v); a lone version 2 would make every lookup of the
// sequence's versions by number miss and the next version number collide.
const std::vector<SequenceRow>& sequenceRows() {
  static const std::vector<SequenceRow> rows = {
      {"Searching",
       0,
       "This sequence tests the feature searching.",
       false,
       {{2,
         "Add test case \"Map\"",
         {SearchForWebsites, SearchForImages, SearchForDefinitions, Map, SearchForRecipes},
         InfoMap::kLumisearch,
         0,
         0},
        {1,
         kInitialSequenceMessage,
         {SearchForWebsites, SearchForImages, SearchForDefinitions, SearchForRecipes},
         InfoMap::kLumisearch,
         0,
         0}}},
      {"Settings",
       0,
       "This sequence tests the settings.",
       false,
       {{2,
         "Add test Cases",
         {ChangeTheme, ChangeLanguage, ChangeFontSize, EnableAutosuggestion},
         InfoMap::kLumisearch,
         0,
         0},
        {1, kInitialSequenceMessage, {}, InfoMap::kNone, 0, 0}}},
      {"Install Lumisearch",
       0,
       "This sequence tests the installation of Lumisearch on different browsers.",
       false,
       {{1, kInitialSequenceMessage, {InstallForChrome, InstallForFirefox, InstallForEdge}, InfoMap::kNone, 0, 0}}},
      {"Assign",
       1,
       "This sequence tests the assignment of test cases and test sequences.",
       true,
       {{1, kInitialSequenceMessage, {SignIn, ViewProtocols, TimeExecution}, InfoMap::kVnxVariants, 0, 21}}},
      {"Comment",
       1,
       "This sequence tests the ability to comment on test cases and test sequences.",
       true,
       {{1,
         kInitialSequenceMessage,
         {SignIn, CommentOnATestCase, CommentOnATestSequence},
         InfoMap::kVnxVariants,
         0,
         21}}},
  };
  return rows;
}

}  // namespace

std::vector<test::Sequence> buildSequences(const DataSet& set, Sharing& sharing) {
  const SharedMap<VersionMap>& lumisearchVersions = sharing.projectVersions.at(0);
  std::vector<test::Sequence> sequences;
  for (const SequenceRow& row : sequenceRows()) {
    const project::Project& p = set.Projects.at(row.projectAt);
    test::Sequence s;
    s.Name = std::string(row.name);
    s.Project = p.ID();
    std::vector<SharedMap<VersionMap>> held;
    for (const SequenceVersionRow& vr : row.versions) {
      test::SequenceVersion v;
      v.VersionNr = vr.nr;
      v.Message = std::string(vr.message);
      v.Description = std::string(row.description);
      v.Preconditions = {{.Id = 0, .TestVersion = 0, .Content = "Lumisearch is opened"}};
      v.Testsequence = id::NewTestID(p.ID(), s.Name, id::TestKind::Sequence);
      // All three parts at once, then normalised: a day 0 is the last day
      // of the month before.
      v.CreationDate = (row.local ? Time::NowLocal() : Time::Now()).AddDate(-4, -2, -1);
      SharedMap<VersionMap> infoMap = vr.infoMap == InfoMap::kLumisearch    ? lumisearchVersions
                                      : vr.infoMap == InfoMap::kVnxVariants ? set.vnxVariants
                                                                            : nullptr;
      // Fixed values, not derived from the cases.
      v.SequenceInfo = {.Versions = infoMap ? *infoMap : VersionMap{},
                        .DurationHours = vr.durationHours,
                        .DurationMin = vr.durationMin};
      held.push_back(std::move(infoMap));
      for (CaseAt c : vr.cases) v.Cases.push_back(set.Cases.at(c));
      s.SequenceVersions.push_back(std::move(v));
    }
    sharing.sequenceInfoVersions.push_back(std::move(held));
    sequences.push_back(std::move(s));
  }
  return sequences;
}

}  // namespace vnx::store::dummydata
