// The demonstration set as built: its counts and totals, the sharing of its
// maps, that its records keep the domain's own rules, where its passwords
// come from, and that the process builds it once.

#include "store/dummydata/dummydata.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/test_configuration.h"
#include "store/dummydata/settings.h"

namespace vnx::store::dummydata {
namespace {

namespace fs = std::filesystem;
namespace test = domain::test;
using platform::base::Time;

// Gives a test a folder of its own, named from the process id and the running test's name, so
// tests and processes running at once do not share files. It has to be created inside a test body,
// because current_test_info() is null when no test is running.
class TempFolder {
 public:
  TempFolder() {
    dir_ = fs::temp_directory_path() / ("vnx-dummydata-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind; create_directories
    // alone would accept the old folder with its files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TempFolder() { fs::remove_all(dir_); }
  // Writes the file `name` and gives its path.
  std::string Write(const std::string& name, const std::string& content) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned to a reader. Truncation lets a test write the same name twice and leave
    // only the later content.
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << content;
    return (dir_ / name).string();
  }

 private:
  fs::path dir_;
};

// Filled by position, in the field order of Settings.
const Settings kPasswords = {"pw-1", "pw-2", "pw-3", "pw-4", "pw-5"};

// The case of the set that a protocol or identifier names.
const test::Case* caseOf(const DataSet& set, const domain::id::TestID& id) {
  for (const test::Case& c : set.Cases) {
    if (c.Project == id.GetProjectID() && !c.TestCaseVersions.empty() && c.TestCaseVersions[0].Case == id) return &c;
  }
  return nullptr;
}

TEST(BuildSet, HoldsTheRecordsAndTotalsOfTheSet) {
  const DataSet set = BuildSet(kPasswords);
  EXPECT_EQ(set.Users.size(), 5u);
  ASSERT_EQ(set.Projects.size(), 2u);
  std::map<std::string, int> flagsPerRole;
  for (const auto& [name, role] : *set.Roles) {
    EXPECT_EQ(role.Name, name);
    // Each table entry holds a pointer to a member, applied here to the role's permissions. The
    // operator[] adds the role's entry even when a flag is off, so a role without flags would show
    // up with 0. Comparing whole maps below then also catches an added or missing role.
    for (const auto& f : domain::project::kPermissionFlags) flagsPerRole[name] += role.Permissions.*f.flag ? 1 : 0;
  }
  EXPECT_EQ(flagsPerRole, (std::map<std::string, int>{{"Supervisor", 16}, {"Manager", 12}, {"Tester", 2}}));
  EXPECT_FALSE(set.Roles->at("Manager").Permissions.EditMembers);
  EXPECT_EQ(set.vnxVariants->size(), 2u);
  EXPECT_EQ(set.UserMembers.size(), 4u);

  ASSERT_EQ(set.Cases.size(), 29u);
  std::map<std::string, int> casesPerProject;
  std::size_t versions = 0, steps = 0;
  for (const test::Case& c : set.Cases) {
    ++casesPerProject[c.Project.Project()];
    versions += c.TestCaseVersions.size();
    for (const auto& v : c.TestCaseVersions) {
      steps += v.Steps.size();
      EXPECT_TRUE(v.Tester.empty()) << c.Name;
    }
    // An equivalence in both directions: "Change Theme" must have labels and every other case must
    // have none.
    EXPECT_EQ(c.Labels.empty(), c.Name != "Change Theme") << c.Name;
  }
  EXPECT_EQ(casesPerProject, (std::map<std::string, int>{{"Lumisearch", 12}, {"Vorantis", 17}}));
  // One more than the 29 cases: "Search for Recipes" is the case with two versions.
  EXPECT_EQ(versions, 30u);
  EXPECT_EQ(steps, 77u);

  ASSERT_EQ(set.testSequences.size(), 5u);
  std::size_t sequenceVersions = 0;
  for (const test::Sequence& s : set.testSequences) sequenceVersions += s.SequenceVersions.size();
  // In the order of the sequences: 2 + 2 + 1 + 1 + 1.
  EXPECT_EQ(sequenceVersions, 7u);

  ASSERT_EQ(set.caseProtocols.size(), 32u);
  std::map<test::Result, int> results;
  std::map<std::string, int> variants;
  for (const test::CaseExecutionProtocol& p : set.caseProtocols) {
    ++results[p.Result];
    ++variants[p.SUTVariant];
    EXPECT_EQ(p.SUTVersion, "Desktop");
    EXPECT_TRUE(p.UserName.empty());
    EXPECT_TRUE(p.PreconditionResults.empty());
  }
  // The counts add up to the 32 protocols, and no entry for NotAssessed means that no protocol as
  // a whole has that result, though single steps do.
  EXPECT_EQ(results, (std::map<test::Result, int>{
                         {test::Result::Pass, 17}, {test::Result::PartiallySuccessful, 4}, {test::Result::Fail, 11}}));
  EXPECT_EQ(variants, (std::map<std::string, int>{{"v1018", 29}, {"v1008", 1}, {"v1001", 1}, {"v510", 1}}));
}

TEST(BuildSet, EveryProtocolMatchesTheStepsOfTheVersionItRecords) {
  const DataSet set = BuildSet(kPasswords);
  std::map<std::string, std::vector<int32_t>> numbersPerCase;
  for (const test::CaseExecutionProtocol& p : set.caseProtocols) {
    // Goes from the protocol back to its case and version using only the identifier stored in it.
    // The assertions stop the test at a miss, as the lines after them dereference the result.
    const test::Case* c = caseOf(set, p.TestVersion.GetTestID());
    ASSERT_NE(c, nullptr) << p.TestVersion.String();
    auto version = c->VersionByNr(p.TestVersion.TestVersion());
    ASSERT_TRUE(version.Ok()) << version.Err().Message();
    EXPECT_EQ((*version)->ID(), p.TestVersion);
    EXPECT_EQ(p.StepProtocols.size(), (*version)->Steps.size()) << p.ID().String();
    for (const auto& step : p.StepProtocols) EXPECT_TRUE(test::IsValid(step.Result)) << p.ID().String();
    EXPECT_TRUE(test::IsValid(p.Result));
    // Appended in the order of the set, so the comparison below checks the order of the numbers as
    // well as their values.
    numbersPerCase[c->Name].push_back(p.ProtocolNr);
  }
  // Numbered from 1 per case, without gaps; only the first project's cases
  // have protocols, and "Search for Recipes" only for its older version.
  const std::map<std::string, int> perCase = {{"Change Theme", 4},
                                              {"Change Language", 4},
                                              {"Change Font Size", 4},
                                              {"Enable Autosuggestion", 4},
                                              {"Search for Websites", 3},
                                              {"Search for Images", 3},
                                              {"Map", 3},
                                              {"Search for Definitions", 2},
                                              {"Search for Recipes", 2},
                                              {"Install Lumisearch for Chrome", 1},
                                              {"Install Lumisearch for Firefox", 1},
                                              {"Install Lumisearch for Microsoft Edge", 1}};
  // Compared first because the loop below visits only the expected names; a case with unexpected
  // protocols would otherwise pass unnoticed.
  ASSERT_EQ(numbersPerCase.size(), perCase.size());
  for (const auto& [name, count] : perCase) {
    std::vector<int32_t> expected(static_cast<std::size_t>(count));
    // A count of 3 gives {1, 2, 3}, so a gap, a repeat or a swapped pair in the protocol numbers
    // fails.
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(numbersPerCase[name], expected) << name;
  }
  for (const auto& p : set.caseProtocols) {
    if (p.TestVersion.Test() == "Search for Recipes") {
      EXPECT_EQ(p.TestVersion.TestVersion(), 1);
    }
  }
}

TEST(BuildSet, EveryVersionNumberIsItsPlaceInTheList) {
  const DataSet set = BuildSet(kPasswords);
  for (const test::Case& c : set.Cases) {
    for (const auto& v : c.TestCaseVersions) {
      auto byNr = c.VersionByNr(v.VersionNr);
      ASSERT_TRUE(byNr.Ok()) << c.Name << ": " << byNr.Err().Message();
      // Compares addresses, not contents: the lookup must land on this very element. If two
      // versions had the same number, or a number did not fit its position, at least one lookup
      // would return another element or an error.
      EXPECT_EQ(*byNr, &v) << c.Name;
    }
  }
  for (const test::Sequence& s : set.testSequences) {
    for (const auto& v : s.SequenceVersions) {
      auto byNr = s.VersionByNr(v.VersionNr);
      ASSERT_TRUE(byNr.Ok()) << s.Name << ": " << byNr.Err().Message();
      EXPECT_EQ(*byNr, &v) << s.Name;
    }
  }
  // The name is asserted before the versions are looked at, so a reordered case list fails here
  // with a clear cause. Version 2 stands at position 0 and version 1 at position 1.
  const test::Case& recipes = set.Cases.at(9);
  ASSERT_EQ(recipes.Name, "Search for Recipes");
  EXPECT_TRUE(recipes.TestCaseVersions.at(0).IsMinor);
  EXPECT_EQ(recipes.TestCaseVersions.at(0).VersionNr, 2);
}

TEST(BuildSet, IdentifiersNameTheirTestsAndProjects) {
  const DataSet set = BuildSet(kPasswords);
  for (const test::Case& c : set.Cases) {
    for (const auto& v : c.TestCaseVersions) {
      EXPECT_EQ(v.Case.GetProjectID(), c.Project);
      EXPECT_TRUE(v.Case.IsCase());
      // One case of the set is named with a lower-case v in its versions.
      EXPECT_EQ(v.Case.Test(), c.Name == "View protocols" ? "view protocols" : c.Name);
    }
  }
  for (const test::Sequence& s : set.testSequences) {
    for (const auto& v : s.SequenceVersions) EXPECT_EQ(v.Testsequence, s.ID());
  }
  // Owner and role are separate facts. The first project's owner is also its Supervisor, while the
  // second project's owner is only a Tester in it. The at() calls throw if an owner is not among
  // the members.
  EXPECT_EQ(set.Projects[0].Owner, set.Users[0].ID());
  EXPECT_EQ(set.Projects[1].Owner.Actor(), "pietholloway");
  EXPECT_EQ(set.Projects[0].UserMembers.at(set.Users[0].ID()).Role, "Supervisor");
  EXPECT_EQ(set.Projects[1].UserMembers.at(set.Projects[1].Owner).Role, "Tester");
}

TEST(BuildSet, SharesExactlyTheMapsItNames) {
  const DataSet set = BuildSet(kPasswords);
  const Sharing& sh = set.sharing;
  // The sizes are asserted because the loops below index these lists in step with Projects, Cases
  // and testSequences.
  ASSERT_EQ(sh.projectRoles.size(), 2u);
  ASSERT_EQ(sh.projectVersions.size(), 2u);
  ASSERT_EQ(sh.caseVersions.size(), set.Cases.size());
  ASSERT_EQ(sh.sequenceInfoVersions.size(), set.testSequences.size());

  for (std::size_t i = 0; i < 2; ++i) {
    // The handles must name the same map, whereas the project holds a map by value that only has
    // to be equal in content. Both are checked, since equal contents alone would not show that a
    // map is shared.
    EXPECT_EQ(sh.projectRoles[i], set.Roles);
    EXPECT_EQ(set.Projects[i].Roles, *sh.projectRoles[i]);
    EXPECT_EQ(set.Projects[i].Versions, *sh.projectVersions[i]);
  }
  const SharedMap<VersionMap>& lumisearch = sh.projectVersions[0];
  EXPECT_EQ(sh.projectVersions[1], set.vnxVariants);
  EXPECT_NE(lumisearch, set.vnxVariants);

  // Every version of a second-project case holds vnxVariants; the first
  // project's cases each hold maps of their own.
  std::set<const VersionMap*> ownMaps;
  // Entry [i][v] of caseVersions belongs to version v of case i, in the same order as the set's
  // own lists.
  for (std::size_t i = 0; i < set.Cases.size(); ++i) {
    const test::Case& c = set.Cases[i];
    ASSERT_EQ(sh.caseVersions[i].size(), c.TestCaseVersions.size()) << c.Name;
    for (std::size_t v = 0; v < c.TestCaseVersions.size(); ++v) {
      const SharedMap<VersionMap>& held = sh.caseVersions[i][v];
      ASSERT_NE(held, nullptr) << c.Name;
      EXPECT_EQ(c.TestCaseVersions[v].Versions, *held) << c.Name;
      if (c.Project == set.Projects[1].ID()) {
        EXPECT_EQ(held, set.vnxVariants) << c.Name;
      } else {
        EXPECT_NE(held, lumisearch) << c.Name;
        // The insert reports false when the address is already in the set, which shows a map held
        // by two versions, be they of one case or of two.
        EXPECT_TRUE(ownMaps.insert(held.get()).second) << c.Name << " shares a map";
      }
    }
  }
  // One map per version rather than per case: the first project's 12 cases have 13 versions, as
  // "Search for Recipes" has two.
  EXPECT_EQ(ownMaps.size(), 13u);

  // The SequenceInfo maps, by sequence and version (newest first).
  const std::map<std::string, std::vector<const VersionMap*>> infoMaps = {
      {"Searching", {lumisearch.get(), lumisearch.get()}},
      {"Settings", {lumisearch.get(), nullptr}},
      {"Install Lumisearch", {nullptr}},
      {"Assign", {set.vnxVariants.get()}},
      {"Comment", {set.vnxVariants.get()}}};
  for (std::size_t i = 0; i < set.testSequences.size(); ++i) {
    const test::Sequence& s = set.testSequences[i];
    std::vector<const VersionMap*> held;
    for (std::size_t v = 0; v < s.SequenceVersions.size(); ++v) {
      const SharedMap<VersionMap>& m = sh.sequenceInfoVersions[i].at(v);
      held.push_back(m.get());
      // A null handle stands for a version without a shared map, and its SequenceInfo must then
      // hold an empty one.
      EXPECT_EQ(s.SequenceVersions[v].SequenceInfo.Versions, m ? *m : VersionMap{}) << s.Name;
    }
    EXPECT_EQ(held, infoMaps.at(s.Name)) << s.Name;
  }
}

TEST(BuildSet, SequencesHoldTheCasesAsTheyStandWhenBuilt) {
  const DataSet set = BuildSet(kPasswords);
  std::size_t copies = 0;
  for (const test::Sequence& s : set.testSequences) {
    for (const auto& v : s.SequenceVersions) {
      for (const test::Case& copy : v.Cases) {
        const test::Case* entry = caseOf(set, copy.TestCaseVersions.at(0).Case);
        ASSERT_NE(entry, nullptr) << copy.Name;
        // The copies in a sequence are full values, so any change made to a case after the
        // sequences were built would show here as a difference.
        EXPECT_EQ(copy, *entry);
        EXPECT_EQ(copy.Project, s.Project) << s.Name << " holds a case of another project";
        ++copies;
      }
    }
  }
  // One term per sequence version, in order: Searching 2 and 1, Settings 2 and 1, then the three
  // sequences with one version. The 0 is the first version of Settings, which holds no case.
  EXPECT_EQ(copies, 5u + 4u + 4u + 0u + 3u + 3u + 3u);
}

TEST(BuildSet, ReadsEachTimeInItsZoneAndRoundsWhereItShould) {
  // Widened by a second on both sides because the dates under test are rounded to whole seconds: a
  // clock at 10.7 s may be stored as 11 s, later than the moment the build ended.
  const Time before = Time::Now().Add(-platform::base::kSecond);
  const DataSet set = BuildSet(kPasswords);
  const Time after = Time::Now().Add(platform::base::kSecond);
  // Holds only for rounded times, through the check on the nanoseconds. It suits the dates of
  // users, members, the second project and protocols, but not those of the sequences, which are
  // shifted without rounding.
  auto isNow = [&](const Time& t) { return !t.Before(before) && !t.After(after) && t.Nanosecond() == 0; };

  EXPECT_EQ(set.Users[0].RegistrationDate().GetZone(), Time::Zone::kUTC);
  for (std::size_t i = 1; i < set.Users.size(); ++i) {
    EXPECT_EQ(set.Users[i].RegistrationDate().GetZone(), Time::Zone::kLocal) << set.Users[i].Name();
  }
  for (const auto& u : set.Users) EXPECT_TRUE(isNow(u.RegistrationDate())) << u.Name();
  for (const auto& [name, m] : set.UserMembers) {
    EXPECT_EQ(m.MemberSince.GetZone(), Time::Zone::kUTC);
    EXPECT_TRUE(isNow(m.MemberSince));
  }
  for (const auto& p : set.Projects) {
    for (const auto& [name, m] : p.UserMembers) {
      EXPECT_EQ(m.MemberSince.GetZone(), Time::Zone::kLocal);
      EXPECT_TRUE(isNow(m.MemberSince));
    }
  }
  EXPECT_TRUE(set.Projects[0].CreationDate.IsZero());
  EXPECT_EQ(set.Projects[1].CreationDate.GetZone(), Time::Zone::kLocal);
  EXPECT_TRUE(isNow(set.Projects[1].CreationDate));
  for (const auto& p : set.caseProtocols) {
    EXPECT_EQ(p.ExecutionDate.GetZone(), Time::Zone::kUTC);
    EXPECT_TRUE(isNow(p.ExecutionDate));
  }
  // Cases a day (or two, or two hours) back; sequences four years, two
  // months and a day back.
  for (const auto& c : set.Cases) {
    const Time& created = c.TestCaseVersions.at(0).CreationDate;
    EXPECT_EQ(created.GetZone(), c.Project == set.Projects[1].ID() ? Time::Zone::kLocal : Time::Zone::kUTC);
    // The lower limit of one hour lets through the case created two hours back, and the limit of
    // three days below lets through the one created two days back.
    EXPECT_TRUE(created.Before(before.Add(-platform::base::kHour))) << c.Name;
    EXPECT_TRUE(created.After(before.AddDate(0, 0, -3))) << c.Name;
  }
  for (const auto& s : set.testSequences) {
    for (const auto& v : s.SequenceVersions) {
      EXPECT_EQ(v.CreationDate.GetZone(), s.Project == set.Projects[1].ID() ? Time::Zone::kLocal : Time::Zone::kUTC);
      // The same shift is applied to both ends of the window, so the date is held to the few
      // seconds around the build and not just to the right day.
      EXPECT_FALSE(v.CreationDate.Before(before.AddDate(-4, -2, -1)));
      EXPECT_FALSE(v.CreationDate.After(after.AddDate(-4, -2, -1)));
    }
  }
}

TEST(Settings, ComeFromTheIniFileAndNeverShowInItsErrors) {
  TempFolder folder;
  auto read = LoadSettings(folder.Write("demo.ini",
                                        "default-password = a1\nadmin-password = a2\npietholloway-password = a3\n"
                                        "gretalundqvist-password = a4\nottomarsh-password = a5\n"));
  ASSERT_TRUE(read.Ok()) << read.Err().Message();
  const DataSet set = BuildSet(*read);
  std::vector<std::string> passwords;
  for (const auto& u : set.Users) passwords.push_back(u.Password);
  // The order of Users decides which password is expected where, so this also catches two fields
  // or two accounts that were swapped.
  EXPECT_EQ(passwords, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5"}));

  // Adding to the path of a written file names one that does not exist in a folder that does, so
  // only the missing file is tested. It must count as success with empty fields.
  auto missing = LoadSettings(folder.Write("unused", "") + ".missing");
  ASSERT_TRUE(missing.Ok());
  EXPECT_TRUE(missing->DefaultPassword.empty());

  // The password stands on a good line before the broken one, so it has been passed by the time
  // the error is made.
  auto broken = LoadSettings(folder.Write("broken.ini", "default-password = hidden-value\n[unclosed\n"));
  ASSERT_FALSE(broken.Ok());
  EXPECT_EQ(broken.Err().Message().find("hidden-value"), std::string::npos) << broken.Err().Message();
}

TEST(Settings, TheShippedDemoFileHoldsEveryPassword) {
  // LoadSettings succeeds with empty fields for a missing file or a missing key, so Ok() alone
  // proves little; the check for empty values below is what finds a key that is absent or
  // misspelt.
  auto read = LoadSettings((fs::path(config::SourceDir()) / kSettingsFile).string());
  ASSERT_TRUE(read.Ok()) << read.Err().Message();
  for (const std::string* password : {&read->DefaultPassword, &read->AdminPassword, &read->PietHollowayPassword,
                                      &read->GretaLundqvistPassword, &read->OttoMarshPassword}) {
    EXPECT_FALSE(password->empty());
  }
}

// The only test of the binary that builds the process's set.
TEST(Build, BuildsTheSetOnceHoweverOftenAndFromWhereverItIsAsked) {
  TempFolder folder;
  // The set is kept for the life of the process, so an earlier Build call in this binary would
  // have fixed its password already and the last check would fail.
  const std::string file = folder.Write("demo.ini", "default-password = first\n");
  // Sized before the threads start, so that each thread can write through a reference to its own
  // slot without the vector moving.
  std::vector<const DataSet*> seen(8);
  {
    // Leaving this block joins the threads, so all slots are written before they are read. `seen`
    // and `file` are declared outside it because the threads use them by reference.
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot, &file] { slot = &Build(file); });
  }
  // Neither new content in the same file nor a different path may have an effect once the set is
  // built.
  folder.Write("demo.ini", "default-password = second\n");
  const DataSet& again = Build(folder.Write("other.ini", "default-password = third\n"));

  for (const DataSet* s : seen) EXPECT_EQ(s, &again);
  EXPECT_EQ(again.Users.at(0).Password, "first");
}

}  // namespace
}  // namespace vnx::store::dummydata
