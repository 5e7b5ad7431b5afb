// SUT versions and variants, labels and roles of a project, and the
// cascading deletes of the schema.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "store/label_sql.h"
#include "store/role_sql.h"
#include "store/store_test_support.h"
#include "store/sut_version_sql.h"

namespace vnx::store {
namespace {

using domain::project::Label;
using domain::project::Role;
using domain::project::Variant;
using domain::project::Version;
using ::testing::ElementsAre;

// Saves the parts of a project through the store functions and checks the result partly by raw
// SQL, so that row ids and links can be compared before and after a save. Many tests hinge on
// that: a save must change existing rows in place, since links from other tables are lost with the
// row they point to.
class ProjectPartsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The database starts empty, so the inserted rows get ids from 1 up; the literal ids in these
    // statements and in the tests rely on it.
    Exec("INSERT INTO owners (name) VALUES ('alice')");
    Exec("INSERT INTO users (id, name) VALUES (1, 'alice')");
    Exec("INSERT INTO projects (owner_id, name) VALUES (1, 'demo'), (1, 'other')");
  }
  // These match the order of the insert above: "demo" is 1 and "other" is 2.
  static constexpr int64_t kProject = 1;
  static constexpr int64_t kOther = 2;

  static Version V(std::string name, std::vector<std::string> variants) {
    Version v{std::move(name), {}};
    for (auto& n : variants) v.Variants.push_back(Variant{std::move(n)});
    return v;
  }
  // Keys each version by its own name, the form saveSUTVersions takes; of two versions with one
  // name the later would win.
  static std::map<std::string, Version> Map(std::vector<Version> vs) {
    std::map<std::string, Version> m;
    for (auto& v : vs) m[v.Name] = v;
    return m;
  }
  // Gives the variant names in the order they are loaded, which the tests compare. A version that
  // does not exist gives an empty list, the same as one without variants.
  std::vector<std::string> Variants(const std::string& version) {
    auto m = listSUTVersions(*engine_, kProject);
    EXPECT_TRUE(m.Ok());
    std::vector<std::string> out;
    if (!m || !m->contains(version)) return out;
    for (const auto& v : m->at(version).Variants) out.push_back(v.Name);
    return out;
  }
  // Searches by name alone, so it is of use only while a single version has a variant of that
  // name.
  std::string VariantId(const std::string& name) {
    return Scalar("SELECT id FROM project_variants WHERE name = ?", {name});
  }
};

TEST_F(ProjectPartsTest, VariantsKeepTheirRowsAndTheOrderFirstStored) {
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"A", "B"})})).Ok());
  const auto a = VariantId("A"), b = VariantId("B");
  const auto version = Scalar("SELECT id FROM project_versions WHERE name = '1.0'");
  // "C" stands first in the new list but is loaded last, because A and B keep their rows and only
  // C is added.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"C", "A", "B"})})).Ok());
  EXPECT_THAT(Variants("1.0"), ElementsAre("A", "B", "C"));
  EXPECT_EQ(VariantId("A"), a);
  EXPECT_EQ(Scalar("SELECT id FROM project_versions WHERE name = '1.0'"), version);

  // A shorter list removes what it leaves out; B keeps its row although its position changed.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"B"})})).Ok());
  EXPECT_THAT(Variants("1.0"), ElementsAre("B"));
  EXPECT_EQ(VariantId("B"), b);

  // A repeated name is stored once and saves again without error.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"B", "D", "B"})})).Ok());
  EXPECT_THAT(Variants("1.0"), ElementsAre("B", "D"));
  // Saving without B checks the repeated name once more: a second row left for it would show up
  // here.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"D"})})).Ok());
  EXPECT_THAT(Variants("1.0"), ElementsAre("D"));
}

TEST_F(ProjectPartsTest, RemovedVersionsTakeTheirVariantsAndLinks) {
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"A"}), V("2.0", {"B"})})).Ok());
  Exec("INSERT INTO test_cases (project_id, name) VALUES (1, 'case')");
  Exec("INSERT INTO test_case_versions (test_case_id, version_nr) VALUES (1, 1)");
  // Links the case version to both variants, A and B, so there are two links to lose.
  Exec(
      "INSERT INTO test_case_version_project_variants (test_case_version, project_variant) "
      "SELECT 1, id FROM project_variants");
  const auto renamedFrom = Scalar("SELECT id FROM project_versions WHERE name = '2.0'");

  // Versions are matched by name, so this is no rename: 1.0 and 2.0 are removed and 2.1 is added
  // with a row of its own.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("2.1", {"B"})})).Ok());
  EXPECT_EQ(Scalar("SELECT group_concat(name) FROM project_versions"), "2.1");
  EXPECT_NE(Scalar("SELECT id FROM project_versions"), renamedFrom);
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_variants"), "1");
  // The new B does not take over the link of the old one, although the names are equal.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_version_project_variants"), "0");

  // An empty map is a valid save and means that the project has no versions.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, {}).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_versions"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_variants"), "0");
}

TEST_F(ProjectPartsTest, VersionLookups) {
  // The empty string is a version name like any other and has to be found as one.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("", {"A"}), V("1.0", {"A", "B"})})).Ok());
  auto empty = lookupSUTVersionRowID(*engine_, kProject, "");
  ASSERT_TRUE(empty.Ok());
  auto v = lookupSUTVersionRowID(*engine_, kProject, "1.0");
  ASSERT_TRUE(v.Ok());
  EXPECT_NE(*empty, *v);
  // The version exists, but in the other project, so the lookup must fail with the error for an
  // unknown name.
  auto missing = lookupSUTVersionRowID(*engine_, kOther, "1.0");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Message(), "no version with name \"1.0\"");
  auto ids = lookupSUTVariantRowIDs(*engine_, *v, {"A", "X"});
  ASSERT_TRUE(ids.Ok());
  // "X" is unknown and left out without an error. "A" exists under both versions, so a count of 1
  // also shows that only the given version is searched.
  EXPECT_EQ(ids->size(), 1u);
  // An empty list of names must give an empty result, not every variant.
  auto none = lookupSUTVariantRowIDs(*engine_, *v, {});
  ASSERT_TRUE(none.Ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(ProjectPartsTest, LabelsCompareByNameAndLoadInByteOrder) {
  ASSERT_TRUE(saveProjectLabels(*engine_, kProject, {{"alpha", "first", "ff0000"}, {"Beta", "second", "00ff00"}}).Ok());
  auto list = listProjectLabels(*engine_, kProject);
  ASSERT_TRUE(list.Ok());
  ASSERT_EQ(list->size(), 2u);
  // In byte order capitals come before small letters: 'B' is 0x42 and 'a' is 0x61, so "Beta"
  // precedes "alpha".
  EXPECT_EQ((*list)[0], (Label{"Beta", "second", "00ff00"}));
  EXPECT_EQ((*list)[1], (Label{"alpha", "first", "ff0000"}));

  Exec("INSERT INTO test_cases (project_id, name) VALUES (1, 'case')");
  // One link for each of the two labels; what is left of them later shows which rows were kept.
  Exec("INSERT INTO test_case_labels (test_case, label) SELECT 1, id FROM project_labels");
  const auto alpha = Scalar("SELECT id FROM project_labels WHERE name = 'alpha'");

  // A new colour and an emptied description keep the row and its links and
  // are both stored; a renamed label is a new row.
  ASSERT_TRUE(saveProjectLabels(*engine_, kProject, {{"alpha", "", "0000ff"}, {"Gamma", "third", "123456"}}).Ok());
  EXPECT_EQ(Scalar("SELECT id FROM project_labels WHERE name = 'alpha'"), alpha);
  // The two columns are joined, so "0000ff" alone proves that the description is now empty and the
  // colour new.
  EXPECT_EQ(Scalar("SELECT description || color FROM project_labels WHERE name = 'alpha'"), "0000ff");
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_labels WHERE name = 'Beta'"), "0");
  // The link to "alpha" survived because its row did; the one to "Beta" went with its label.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_labels"), "1");

  auto ids = lookupProjectLabelRowIDs(*engine_, kProject, {"alpha", "nope"});
  ASSERT_TRUE(ids.Ok());
  // Unknown names are dropped from the result, so it can be shorter than the list asked for.
  EXPECT_THAT(*ids, ElementsAre(std::stoll(alpha)));
  auto elsewhere = lookupProjectLabelRowIDs(*engine_, kOther, {"alpha"});
  ASSERT_TRUE(elsewhere.Ok());
  EXPECT_TRUE(elsewhere->empty());

  // Saving no labels removes them all, and the last link with them.
  ASSERT_TRUE(saveProjectLabels(*engine_, kProject, {}).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_labels"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_labels"), "0");
}

TEST_F(ProjectPartsTest, RolesStoreEveryFlagAndKeepRowsWhileNamesStay) {
  const auto& defaults = domain::project::defaultRoles();
  ASSERT_TRUE(saveProjectRoles(*engine_, kProject, defaults).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_roles"), "4");
  auto loaded = listProjectRoles(*engine_, kProject);
  ASSERT_TRUE(loaded.Ok());
  // Compares the whole map, so a permission flag lost on the way in or out would fail here.
  EXPECT_EQ(*loaded, defaults);

  const auto tester = Scalar("SELECT id FROM project_roles WHERE name = 'Tester'");
  // A membership holds the role's name and not its row id, which is why it can outlive the role's
  // row.
  Exec("INSERT INTO project_membership_user (project_id, user_id, role_name) VALUES (1, 1, 'Tester')");
  auto changed = defaults;
  // Turns a flag from true to false, so a save that skipped false values would be caught.
  changed["Tester"].Permissions.Execute = false;
  changed.erase("Manager");
  // A copy, taken before the entry is erased. Under its new name it counts as a new role, while
  // "Supervisor" is removed.
  Role renamed = changed["Supervisor"];
  renamed.Name = "Lead";
  changed.erase("Supervisor");
  changed["Lead"] = renamed;
  ASSERT_TRUE(saveProjectRoles(*engine_, kProject, changed).Ok());
  loaded = listProjectRoles(*engine_, kProject);
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(*loaded, changed);
  EXPECT_EQ(Scalar("SELECT id FROM project_roles WHERE name = 'Tester'"), tester);
  EXPECT_EQ(Scalar("SELECT execute FROM project_roles WHERE name = 'Tester'"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_membership_user"), "1");

  // Removing a role keeps the memberships that name it, unchanged.
  const auto before = Scalar("SELECT role_name || '/' || ifnull(member_since, '') FROM project_membership_user");
  changed.erase("Tester");
  ASSERT_TRUE(saveProjectRoles(*engine_, kProject, changed).Ok());
  EXPECT_EQ(Scalar("SELECT role_name || '/' || ifnull(member_since, '') FROM project_membership_user"), before);

  // Goes from name to row and from the row's id to the role, so both lookups have to agree on the
  // same record.
  auto byName = getRoleRowByNameForProject(*engine_, "Owner", kProject);
  ASSERT_TRUE(byName.Ok() && byName->has_value());
  auto role = getProjectRoleByID(*engine_, (*byName)->ID);
  ASSERT_TRUE(role.Ok() && role->has_value());
  EXPECT_EQ(**role, defaults.at("Owner"));
  // The other project was given no roles, so a match here would mean that the project is ignored.
  auto otherProject = getRoleRowByNameForProject(*engine_, "Owner", kOther);
  ASSERT_TRUE(otherProject.Ok());
  EXPECT_FALSE(otherProject->has_value());
  // An unknown row id gives an empty result and no error.
  auto noRole = getProjectRoleByID(*engine_, 999);
  ASSERT_TRUE(noRole.Ok());
  EXPECT_FALSE(noRole->has_value());
}

TEST_F(ProjectPartsTest, ManyRolesAndVariantsAreSavedInOneGo) {
  std::map<std::string, Role> roles;
  // The permissions are left at their defaults; only the number of rows counts here.
  for (int i = 0; i < 120; ++i) roles["role" + std::to_string(i)] = Role{"role" + std::to_string(i), {}};
  ASSERT_TRUE(saveProjectRoles(*engine_, kProject, roles).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_roles"), "120");
  std::vector<std::string> names;
  // Far more variants than the other tests use, all under one version and in a single save, and
  // each must arrive.
  for (int i = 0; i < 600; ++i) names.push_back(fmt::format("v{}", i));
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("big", names)})).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM project_variants"), "600");
}

TEST_F(ProjectPartsTest, DeletingAProjectTakesEverythingThatHangsFromIt) {
  // The statements below build one row of each kind under project 1. Each is the first in its
  // table, so the literal 1 in later statements refers to the row just made.
  ASSERT_TRUE(saveSUTVersions(*engine_, kProject, Map({V("1.0", {"A"})})).Ok());
  ASSERT_TRUE(saveProjectLabels(*engine_, kProject, {{"l", "", ""}}).Ok());
  ASSERT_TRUE(saveProjectRoles(*engine_, kProject, domain::project::defaultRoles()).Ok());
  Exec("INSERT INTO project_membership_user (project_id, user_id, role_name) VALUES (1, 1, 'Owner')");
  Exec("INSERT INTO test_cases (project_id, name) VALUES (1, 'case')");
  Exec("INSERT INTO test_case_versions (test_case_id, version_nr) VALUES (1, 1)");
  Exec("INSERT INTO test_steps (test_case_version_id) VALUES (1)");
  Exec("INSERT INTO test_case_preconditions (test_version, content) VALUES (1, 'p')");
  Exec("INSERT INTO test_sequences (project_id, name) VALUES (1, 'seq')");
  Exec("INSERT INTO test_sequence_versions (test_sequence_id, version_nr) VALUES (1, 1)");
  Exec("INSERT INTO test_sequence_version_test_cases (test_sequence_version, test_case) VALUES (1, 1)");
  // This protocol names both the case and its version, which lets the test tell later which of the
  // two it depends on.
  Exec("INSERT INTO test_case_protocols (protocol_nr, test_case, test_version, project_row_id) VALUES (1, 1, 1, 1)");
  Exec("INSERT INTO test_case_step_protocols (test_case) VALUES (1)");
  Exec(
      "INSERT INTO test_sequence_protocols (protocol_nr, test_sequence, test_version, project_row_id) "
      "VALUES (1, 1, 1, 1)");
  Exec("INSERT INTO todo_lists (user_id) VALUES (1)");
  Exec(
      "INSERT INTO todo_items (todo_item_index, list_id, author_id, project_id, reference_id, reference_type) "
      "VALUES (0, 1, 1, 1, 1, 1)");

  // The sequence goes first, with its versions, protocols and task items.
  Exec("DELETE FROM test_sequences");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_versions"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_version_test_cases"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_sequence_protocols"), "0");
  // The task list, its user and the project are all still there, so the item can only have gone
  // with the sequence.
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_items"), "0");

  // Deleting a case's versions keeps its protocols.
  Exec("DELETE FROM test_case_versions");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_steps"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_preconditions"), "0");
  // The protocol's version is gone but its case is not, so the record of the test run stays.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols"), "1");

  // Only project 1 is deleted, and everything tied to it must follow without further statements.
  Exec("DELETE FROM projects WHERE id = 1");
  for (const char* table :
       {"project_versions", "project_variants", "project_labels", "project_roles", "project_membership_user",
        "test_cases", "test_case_protocols", "test_case_step_protocols"}) {
    // A table name cannot be bound as a parameter, so it is joined to the text; the names come
    // from the fixed list above.
    EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // The project "other" is untouched.
  EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), "1");

  // Row ids are never given out again.
  Exec("INSERT INTO test_cases (project_id, name) VALUES (2, 'new')");
  // The table was empty before this insert, so an id given out again would be 1, that of the
  // deleted case.
  EXPECT_EQ(Scalar("SELECT id FROM test_cases"), "2");

  // An owner takes its user, its projects and its task list.
  Exec("DELETE FROM owners");
  EXPECT_EQ(Scalar("SELECT count(*) FROM users"), "0");
  // This takes "other" too, the last project left, together with the case just added to it.
  EXPECT_EQ(Scalar("SELECT count(*) FROM projects"), "0");
  EXPECT_EQ(Scalar("SELECT count(*) FROM todo_lists"), "0");
}

}  // namespace
}  // namespace vnx::store
