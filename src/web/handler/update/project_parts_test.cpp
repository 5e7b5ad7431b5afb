// Changes of a project's own records over the real server: many at once
// all stand, a deletion racing them stays a deletion, removed roles keep
// their members, and a member cannot take the project from its owner.

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/project/role.h"
#include "platform/base/json.h"
#include "platform/orm/engine.h"
#include "store/database.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

namespace base = platform::base;
using base::Json;
using domain::visibility::Visibility;
using routing::testing::Answer;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using ::testing::HasSubstr;

// Number of extra accounts, "racer 0" to "racer 15", and of threads in the role and member races.
// Other tests name "racer 0" to "racer 3" directly, so the value cannot go below 4. It cannot go
// above 96 either, because the role race adds this many roles to the four a project starts with
// and a project holds at most 100.
constexpr int kRacers = 16;

// Builds a JSON array of strings. Starting from an explicit array keeps an empty list an array
// instead of null.
Json names(std::initializer_list<std::string> list) {
  Json out = Json::array();
  for (const auto& n : list) out.push_back(n);
  return out;
}

// Sixteen flags in the order of a new role: DisplayProject and Execute.
Json testerFlags() {
  Json flags = Json::array();
  // Index 0 stands for DisplayProject and index 15 for Execute, so the list reads true, fourteen
  // times false, true.
  for (int i = 0; i < 16; ++i) flags.push_back(i == 0 || i == 15);
  return flags;
}

// Fixture whose static helpers send one kind of change each to the running server and return its
// answer. Being static, they can be called from racing threads without a fixture object. The tests
// share the accounts and stores of the suite, which is why each one works on projects with names
// of its own.
class ProjectPartsTest : public routing::testing::AppTest {
 protected:
  // Hides the setup of AppTest, so it has to call that one itself, and first, because the loop
  // uses the inherited users_. A failed ASSERT_TRUE leaves the function at once, and the remaining
  // racers are then not added.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    for (int i = 0; i < kRacers; ++i) {
      const std::string name = "racer " + std::to_string(i);
      auto added = users_->Add({domain::user::New(name, name, name + "@example.org", false), "a long password"});
      ASSERT_TRUE(added.Ok()) << added.Err().Message();
    }
  }

  // Names and Permissions are matched by position: the first list of flags belongs to the first
  // name. A name the project already has gets the new flags; an unknown name becomes a new role.
  static Answer PutRoles(const std::string& project, const Json& roleNames, const Json& lists,
                         const char* user = kAnn) {
    return SendJson("PUT", Path(project, "settings/permission/roles"),
                    base::ToJsonText(Json{{"Names", roleNames}, {"Permissions", lists}}), user);
  }
  // The body is a bare JSON string, quotes included, not an object with a field.
  static Answer DeleteRole(const std::string& project, const std::string& role, const char* user = kAnn) {
    return SendJson("DELETE", Path(project, "settings/permission/roles/delete"), base::ToJsonText(Json(role)), user);
  }
  // Both form fields hold JSON text. Members and roles are matched by position, so {eve, mia} with
  // {"Tester", "Owner"} asks for eve as Tester and mia as Owner.
  static Answer AddMembers(const std::string& project, const Json& members, const Json& roles,
                           const char* user = kAnn) {
    return SendForm("PUT", Path(project, "members/add"),
                    {{"members", base::ToJsonText(members)}, {"roles", base::ToJsonText(roles)}}, user);
  }
  // The list of names travels as a form in the body of the DELETE request, not in the path.
  static Answer RemoveMembers(const std::string& project, const Json& members, const char* user = kAnn) {
    return SendForm("DELETE", Path(project, "members/remove"), {{"members", base::ToJsonText(members)}}, user);
  }
  // Unlike the add and remove helpers, this sends a single JSON string per field, and it acts as
  // ann in each call.
  static Answer UpdateMember(const std::string& project, const std::string& member, const std::string& role) {
    return SendForm("PATCH", Path(project, "members/update"),
                    {{"member", base::ToJsonText(Json(member))}, {"role", base::ToJsonText(Json(role))}}, kAnn);
  }
  // Visibility and logo are fixed, so racing calls differ in the description alone. Used on a
  // private project it would also make that project public.
  static Answer SaveSettings(const std::string& project, const std::string& description) {
    return SendForm(
        "POST", Path(project, "settings/project"),
        {{"inputProjectDesc", description}, {"optionsProjectVisibility", "public"}, {"inputProjectLogo", ""}}, kAnn);
  }
  // Deletes as ann, who owns the projects of these tests.
  static Answer DeleteProject(const std::string& project) {
    return Request("DELETE", Path(project, "settings/project"), kAnn);
  }

  // A change of a list as the page script makes it: read the list with its
  // tag, change it, send it back with the tag; a 409 starts over.
  static Answer EditList(const std::string& project, const std::string& list, const std::function<void(Json&)>& edit) {
    // Keeps the latest refusal, so that after 200 attempts the caller gets a 409 to fail on
    // instead of a loop without end.
    Answer last;
    for (int attempt = 0; attempt < 200; ++attempt) {
      Answer read = Get(Path(project, list), kAnn);
      // A read that fails is handed back as it is; there is no tag to save with, and the caller
      // sees the status of the read.
      if (read.status != 200) return read;
      Json value = base::ParseJson(read.body).Value();
      // The edit is applied to a freshly read list in each attempt and may therefore run several
      // times. It must depend on nothing but the value it is given.
      edit(value);
      // If-Match carries the ETag of the very read that the edit started from. Taking the tag from
      // a later read would let this save overwrite a change it has not seen.
      routing::testing::Headers headers{{"Cookie", cookies_->at(kAnn)},
                                        {"Content-Type", "application/json"},
                                        {"If-Match", std::string(read.header.Get("ETag"))}};
      last = routing::testing::Send(server_->Port(), "POST", Path(project, list), headers, base::ToJsonText(value));
      // Anything but a conflict ends the loop, success and other errors alike.
      if (last.status != 409) return last;
    }
    return last;
  }
  static Answer AddLabel(const std::string& project, const std::string& label) {
    // A list that is read as null becomes an array before the label is appended. Labels are
    // appended without looking for one of the same name.
    return EditList(project, "labels", [&](Json& labels) {
      if (labels.is_null()) labels = Json::array();
      labels.push_back(Json{{"Name", label}, {"Description", ""}, {"Color", "00ff00"}});
    });
  }
  static Answer AddVersion(const std::string& project, const std::string& version) {
    // Versions are an object keyed by name, so adding a name that exists replaces its entry, where
    // a label would be appended a second time.
    return EditList(project, "versions", [&](Json& versions) {
      if (versions.is_null()) versions = Json::object();
      versions[version] = Json{{"Name", version}, {"Variants", Json::array({Json{{"Name", "Linux"}}})}};
    });
  }

  // Runs the jobs at the same moment, each on its own thread.
  static void RunTogether(const std::vector<std::function<void()>>& jobs) {
    // Counts the threads that have arrived. It forms the starting gate: with 16 jobs no job runs
    // before the count is 16, so the time spent creating threads does not spread the requests out.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (const auto& job : jobs) {
      // The job is copied into its thread, while ready and jobs are captured by reference. Those
      // references hold because the threads are joined before this function returns.
      threads.emplace_back([&, job] {
        ready.fetch_add(1);
        while (ready.load() < static_cast<int>(jobs.size())) std::this_thread::yield();
        job();
      });
    }
    // Joining also makes what the jobs wrote, such as their answers, visible to the caller, who
    // can read it without a lock.
    for (auto& t : threads) t.join();
  }

  // Returns one string per row, with "|" after each value: a row of 1, "a" and NULL becomes
  // "1|a|NULL|". A value that is neither text nor an integer is printed as NULL too, so queries
  // should select those two types.
  static std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> out;
    auto r = Engine()->Query(sql, {}, [&](const platform::orm::Record& rec) -> base::Result<void> {
      std::string line;
      for (const auto& v : rec.values) {
        if (auto* s = std::get_if<std::string>(&v))
          line += *s + "|";
        else if (auto* n = std::get_if<int64_t>(&v))
          line += std::to_string(*n) + "|";
        else
          line += "NULL|";
      }
      out.push_back(line);
      return {};
    });
    // A failed query is reported here but does not stop the test; the caller gets the rows
    // collected so far. A check for an empty result can thus pass, with the test still failing
    // through this line.
    EXPECT_TRUE(r.Ok()) << (r.Ok() ? "" : r.Err().Message());
    return out;
  }

  static void ExpectSoundDatabase() {
    // SQLite answers a sound database with the single row "ok", which Rows turns into "ok|".
    EXPECT_EQ(Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok|"});
    EXPECT_TRUE(Rows("PRAGMA foreign_key_check").empty());
  }

  // True if the store could be read and holds no such project. A failed read is a test failure and
  // gives false, so that an error is not taken for a deletion.
  static bool Gone(const std::string& project) {
    auto p = projects_->Get(ProjectOf(project));
    EXPECT_TRUE(p.Ok());
    return p.Ok() && !p->has_value();
  }
};

// Sixteen requests each add a different role to one project. If a save wrote back the roles as it
// had read them, a later one would drop those added in between, and a role would be missing
// although its request was answered 200.
TEST_F(ProjectPartsTest, ParallelRoleSavesAllStand) {
  for (int round = 0; round < 3; ++round) {
    const std::string project = "Parallel roles " + std::to_string(round);
    AddProject(project, Visibility::Public);
    // Sized before the threads start, so that each job writes its own element. Growing the vector
    // during the race would move elements under the other threads.
    std::vector<Answer> answers(kRacers);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < kRacers; ++i) {
      // The index is captured by value, since the jobs run after the loop has ended; project and
      // answers outlive them in RunTogether.
      jobs.emplace_back([&, i] {
        answers[i] = PutRoles(project, names({"Role " + std::to_string(i)}), Json::array({testerFlags()}));
      });
    }
    RunTogether(jobs);
    const auto roles = StoredProject(project).Roles;
    for (int i = 0; i < kRacers; ++i) {
      ASSERT_EQ(answers[i].status, 200) << answers[i].body;
      EXPECT_TRUE(roles.contains("Role " + std::to_string(i))) << "round " << round << ", role " << i;
    }
    // The four roles of a new project plus the sixteen added give 20. The exact count also catches
    // roles that no request asked for.
    EXPECT_EQ(roles.size(), 4u + kRacers);
  }
  ExpectSoundDatabase();
}

// Runs two races on the same project: first sixteen members join at once, then the same sixteen
// leave or change role at once. The second race relies on the first having stored them, which is
// why the answers and memberships are checked in between.
TEST_F(ProjectPartsTest, ParallelMemberChangesAllStand) {
  for (int round = 0; round < 3; ++round) {
    const std::string project = "Parallel members " + std::to_string(round);
    AddProject(project, Visibility::Public);
    std::vector<Answer> answers(kRacers);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < kRacers; ++i) {
      jobs.emplace_back(
          [&, i] { answers[i] = AddMembers(project, names({"racer " + std::to_string(i)}), names({"Tester"})); });
    }
    RunTogether(jobs);
    auto members = StoredProject(project).UserMembers;
    for (int i = 0; i < kRacers; ++i) {
      ASSERT_EQ(answers[i].status, 200) << answers[i].body;
      EXPECT_TRUE(members.contains(domain::id::ActorID("racer " + std::to_string(i)))) << "round " << round;
    }

    // Half of them leave, the other half get another role, all at once.
    jobs.clear();
    for (int i = 0; i < kRacers; ++i) {
      // A copy of the name goes into the job, because this variable is gone by the time the job
      // runs.
      const std::string name = "racer " + std::to_string(i);
      jobs.emplace_back([&, i, name] {
        // Even racers are removed and odd ones become Manager, so removals and updates of
        // neighbouring memberships overlap.
        answers[i] = i % 2 == 0 ? RemoveMembers(project, names({name})) : UpdateMember(project, name, "Manager");
      });
    }
    RunTogether(jobs);
    // Read again, since the members loaded after the first race are outdated now.
    members = StoredProject(project).UserMembers;
    for (int i = 0; i < kRacers; ++i) {
      ASSERT_EQ(answers[i].status, 200) << answers[i].body;
      auto m = members.find(domain::id::ActorID("racer " + std::to_string(i)));
      if (i % 2 == 0) {
        EXPECT_EQ(m, members.end()) << "racer " << i << " was removed";
      } else {
        ASSERT_NE(m, members.end());
        EXPECT_EQ(m->second.Role, "Manager");
      }
    }
    // Three members from the start plus the eight odd racers make 11.
    EXPECT_EQ(members.size(), 3u + kRacers / 2);
  }
  ExpectSoundDatabase();
}

TEST_F(ProjectPartsTest, ParallelChangesOfEveryKindAllStand) {
  // Each kind writes only what it changes, so none undoes another.
  for (int round = 0; round < 3; ++round) {
    const std::string project = "Parallel kinds " + std::to_string(round);
    AddProject(project, Visibility::Public);
    // Five kinds of change, four of each. Change i of kind k has the slot 5 * i + k, so for i = 2
    // the slots are 10 to 14 and no two jobs share one.
    std::vector<Answer> answers(5 * 4);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      jobs.emplace_back(
          [&, i, n] { answers[5 * i] = PutRoles(project, names({"Role " + n}), Json::array({testerFlags()})); });
      jobs.emplace_back(
          [&, i, n] { answers[5 * i + 1] = AddMembers(project, names({"racer " + n}), names({"Tester"})); });
      // Labels and versions go through EditList, so a conflict among these jobs leads to another
      // attempt and the final answer can still be 200. The other three kinds send a single
      // request.
      jobs.emplace_back([&, i, n] { answers[5 * i + 2] = AddLabel(project, "label " + n); });
      jobs.emplace_back([&, i, n] { answers[5 * i + 3] = AddVersion(project, "3." + n); });
      jobs.emplace_back([&, i, n] { answers[5 * i + 4] = SaveSettings(project, "Description " + n); });
    }
    RunTogether(jobs);
    for (const Answer& a : answers) ASSERT_EQ(a.status, 200) << a.body;
    const auto p = StoredProject(project);
    // The labels are a list, so their names are collected in a set for the lookups below.
    std::set<std::string> labels;
    for (const auto& l : p.Labels) labels.insert(l.Name);
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_TRUE(p.Roles.contains("Role " + n));
      EXPECT_TRUE(p.UserMembers.contains(domain::id::ActorID("racer " + n)));
      EXPECT_TRUE(labels.contains("label " + n));
      EXPECT_TRUE(p.Versions.contains("3." + n));
    }
    // What was there before stays too.
    EXPECT_TRUE(labels.contains("urgent"));
    EXPECT_TRUE(p.Versions.contains("1.0"));
    EXPECT_TRUE(p.UserMembers.contains(domain::id::ActorID(kBob)));
    // Four saves compete for the one description and the last to be written wins. Which one that
    // is varies, so the check covers the common beginning, which the description given by
    // AddProject lacks.
    EXPECT_THAT(p.Description, HasSubstr("Description "));
  }
  ExpectSoundDatabase();
}

// Plays the conflict that EditList normally hides: read a list, let another save change it, then
// send the old list with its old tag.
TEST_F(ProjectPartsTest, AListChangedByAnotherSaveIsRefusedWith409) {
  AddProject("Stale lists", Visibility::Public);
  for (const char* list : {"labels", "versions"}) {
    Answer read = Get(Path("Stale lists", list), kAnn);
    ASSERT_EQ(read.status, 200);
    const std::string tag(read.header.Get("ETag"));
    // Without a tag the stale request would not be a conditional one, and the test would show
    // nothing.
    ASSERT_FALSE(tag.empty());
    // The change in between has to come after the read and before the stale save. It succeeds
    // because EditList reads a tag of its own.
    ASSERT_EQ(std::string(list) == "labels" ? AddLabel("Stale lists", "fresh").status
                                            : AddVersion("Stale lists", "9.0").status,
              200);
    // The list with the other save's entry in it, kept to show that the refused save did not take
    // that entry away again.
    const std::string before = Get(Path("Stale lists", list), kAnn).body;
    routing::testing::Headers headers{
        {"Cookie", cookies_->at(kAnn)}, {"Content-Type", "application/json"}, {"If-Match", tag}};
    // Sends the list exactly as first read. Were it accepted, the new label or version would be
    // lost.
    Answer stale = routing::testing::Send(server_->Port(), "POST", Path("Stale lists", list), headers, read.body);
    EXPECT_EQ(stale.status, 409) << list << ": " << stale.body;
    EXPECT_THAT(stale.body, HasSubstr("nothing was saved"));
    EXPECT_EQ(Get(Path("Stale lists", list), kAnn).body, before) << list;
  }
}

TEST_F(ProjectPartsTest, ADeletedProjectStaysDeletedWhateverIsSavedMeanwhile) {
  // One save of each kind, called by position in the race and again one after the other on a
  // project that is already gone.
  const std::vector<std::function<Answer(const std::string&)>> saves = {
      [](const std::string& p) { return SaveSettings(p, "A stale description"); },
      [](const std::string& p) { return PutRoles(p, names({"Late role"}), Json::array({testerFlags()})); },
      [](const std::string& p) { return DeleteRole(p, "Supervisor"); },
      [](const std::string& p) { return AddMembers(p, names({"racer 1"}), names({"Tester"})); },
      [](const std::string& p) { return RemoveMembers(p, names({kBob})); },
      [](const std::string& p) { return UpdateMember(p, kMia, "Tester"); },
      [](const std::string& p) {
        // Sent directly and without If-Match. AddLabel would read the list first and could return
        // the answer of that read, so the save itself might not be reached.
        return SendJson("POST", Path(p, "labels"), R"([{"Name":"late","Description":"","Color":""}])", kAnn);
      },
      [](const std::string& p) { return SendJson("POST", Path(p, "versions"), R"({"7.0":{"Name":"7.0"}})", kAnn); },
  };
  // The order in which the requests reach the store differs from run to run; twelve rounds give
  // the deletion a chance to land before, between and after the saves.
  for (int round = 0; round < 12; ++round) {
    const std::string project = "Doomed " + std::to_string(round);
    AddProject(project, Visibility::Public);
    std::vector<Answer> answers(saves.size());
    Answer deleted;
    std::vector<std::function<void()>> jobs;
    // The deletion is one more job beside the eight saves, so nine requests start together.
    jobs.emplace_back([&] { deleted = DeleteProject(project); });
    for (std::size_t i = 0; i < saves.size(); ++i) {
      jobs.emplace_back([&, i] { answers[i] = saves[i](project); });
    }
    RunTogether(jobs);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    // The decisive check: a save that loaded the project before the deletion and wrote it whole
    // afterwards would bring it back.
    EXPECT_TRUE(Gone(project)) << "round " << round;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // A save that came before the deletion gets 200, one that came after it 404. Anything else,
      // such as a 500 for a project that vanished halfway, is a failure.
      EXPECT_THAT(answers[i].status, ::testing::AnyOf(200, 404)) << "save " << i << ": " << answers[i].body;
      if (answers[i].status == 404) {
        // The message arrives in an HTML page, where the apostrophe is written as an entity.
        EXPECT_THAT(answers[i].body, HasSubstr("doesn&#39;t exist"));
      }
    }
  }
  // After the deletion every kind of save is the 404 of a missing project.
  AddProject("Deleted before", Visibility::Public);
  ASSERT_EQ(DeleteProject("Deleted before").status, 200);
  // No race here, so 200 is no longer acceptable.
  for (const auto& save : saves) EXPECT_EQ(save("Deleted before").status, 404);
  EXPECT_TRUE(Gone("Deleted before"));
  // Looks for memberships whose project is gone, as an AddMembers that finished late could leave
  // behind.
  EXPECT_TRUE(Rows("SELECT id FROM project_membership_user WHERE project_id NOT IN (SELECT id FROM projects)").empty());
  ExpectSoundDatabase();
}

TEST_F(ProjectPartsTest, RemovingARoleKeepsItsMembersWithoutRightsUntilItComesBack) {
  AddProject("Role comeback", Visibility::Private);
  const auto before = StoredProject("Role comeback").UserMembers;
  // Shows that bob can enter the private project through his role, without which the 403 further
  // down would prove nothing.
  ASSERT_EQ(Get(Path("Role comeback", "testcases/"), kBob).status, 200);

  ASSERT_EQ(DeleteRole("Role comeback", "Tester").status, 200);
  auto p = StoredProject("Role comeback");
  EXPECT_FALSE(p.Roles.contains("Tester"));
  // Compares the complete memberships, so a changed role name or any other altered field would
  // show up as well.
  EXPECT_EQ(p.UserMembers, before) << "every membership stays as it was, bob's naming the removed role";
  // bob counts as no member: the private project is closed to him, and it
  // is not among his projects.
  EXPECT_EQ(Get(Path("Role comeback", "testcases/"), kBob).status, 403);
  // The list of an actor's projects is a different path from the page request above, so it is
  // checked separately.
  auto listed = projects_->ListForActor(domain::id::ActorID(kBob));
  ASSERT_TRUE(listed.Ok());
  for (const auto& q : *listed) EXPECT_NE(q.Name, "Role comeback");
  // Other changes of the members leave his membership alone.
  ASSERT_EQ(AddMembers("Role comeback", names({"racer 2"}), names({"Manager"})).status, 200);
  EXPECT_EQ(StoredProject("Role comeback").UserMembers.at(domain::id::ActorID(kBob)),
            before.at(domain::id::ActorID(kBob)));

  // The role made again under its name gives him its rights back.
  ASSERT_EQ(PutRoles("Role comeback", names({"Tester"}), Json::array({testerFlags()})).status, 200);
  // Bob gets in again although no request touched his membership: it still names "Tester", and
  // that name has a role once more.
  EXPECT_EQ(Get(Path("Role comeback", "testcases/"), kBob).status, 200);
  EXPECT_EQ(StoredProject("Role comeback").UserMembers.at(domain::id::ActorID(kBob)),
            before.at(domain::id::ActorID(kBob)));
  ExpectSoundDatabase();
}

TEST_F(ProjectPartsTest, TheOwnersRoleCannotBeRemoved) {
  AddProject("Owner role", Visibility::Public);
  const auto before = StoredProject("Owner role");
  // Ann may remove roles and is the owner herself, so the refusal is due to the role and not to
  // missing rights.
  Answer a = DeleteRole("Owner role", "Owner");
  EXPECT_EQ(a.status, 400) << a.body;
  EXPECT_THAT(a.body, HasSubstr("Couldn&#39;t delete role."));
  EXPECT_THAT(a.body, HasSubstr("The role of the project's owner cannot be removed"));
  // Compares the whole project, to show that the refusal changed nothing else either.
  EXPECT_EQ(StoredProject("Owner role"), before);
  // Every other role goes as before, also one that members hold.
  EXPECT_EQ(DeleteRole("Owner role", "Supervisor").status, 200);
  EXPECT_EQ(DeleteRole("Owner role", "Manager").status, 200);
  // Removing a role that does not exist counts as success, so a repeated request does no harm.
  EXPECT_EQ(DeleteRole("Owner role", "No such role").status, 200);
  // Four roles less Supervisor and Manager leave Owner and Tester; the unknown name removed
  // nothing.
  EXPECT_EQ(StoredProject("Owner role").Roles.size(), 2u);
}

TEST_F(ProjectPartsTest, AMemberCannotTakeTheProjectFromItsOwner) {
  AddProject("Takeover", Visibility::Public);
  const auto before = StoredProject("Takeover");
  // One refused request: who sends it, the members and roles matched by position, and the expected
  // status.
  struct Attempt {
    const char* what;
    const char* actor;
    Json members;
    Json roles;
    int status;  // 400: the answer of every change of the owner's membership
  };
  // Two rules are told apart by status. Touching the owner's membership is 400 whoever asks, ann
  // included; granting a role beyond the actor's own rights is 403.
  const std::vector<Attempt> refused = {
      {"a manager makes themself owner", kMia, names({kMia}), names({"Owner"}), 403},
      {"a manager makes the owner a tester", kMia, names({kAnn}), names({"Tester"}), 400},
      {"a manager grants a role with rights they lack", kMia, names({kEve}), names({"Supervisor"}), 403},
      {"the takeover hides behind a harmless first name", kMia, names({kEve, kMia}), names({"Tester", "Owner"}), 403},
      {"the owner's membership is not this route's, not even for the owner", kAnn, names({kAnn}), names({"Tester"}),
       400},
  };
  for (const auto& t : refused) {
    Answer a = AddMembers("Takeover", t.members, t.roles, t.actor);
    EXPECT_EQ(a.status, t.status) << t.what << ": " << a.body;
    // In the case with two names the first grant alone would be allowed, so an unchanged project
    // shows that the request is refused as a whole and not applied up to the bad entry.
    EXPECT_EQ(StoredProject("Takeover"), before) << t.what;
  }
  // What the actor holds may be granted; who may edit permissions grants any role.
  EXPECT_EQ(AddMembers("Takeover", names({kEve}), names({"Tester"}), kMia).status, 200);
  // Supervisor was refused to mia above. Ann can grant it because she may edit permissions.
  EXPECT_EQ(AddMembers("Takeover", names({"racer 3"}), names({"Supervisor"}), kAnn).status, 200);
  const auto after = StoredProject("Takeover");
  EXPECT_EQ(after.UserMembers.at(domain::id::ActorID(kEve)).Role, "Tester");
  EXPECT_EQ(after.UserMembers.at(domain::id::ActorID("racer 3")).Role, "Supervisor");
  EXPECT_EQ(after.UserMembers.at(domain::id::ActorID(kAnn)), before.UserMembers.at(domain::id::ActorID(kAnn)));
  EXPECT_EQ(after.UserMembers.at(domain::id::ActorID(kMia)), before.UserMembers.at(domain::id::ActorID(kMia)));
}

TEST_F(ProjectPartsTest, AProjectHasAtMostAHundredRoles) {
  AddProject("Many roles", Visibility::Public);
  Json roleNames = Json::array(), lists = Json::array();
  // Starts at 4 for the four roles the project already has: with a limit of 100 this adds "Role 4"
  // to "Role 99", 96 roles, and fills the project exactly.
  for (std::size_t i = 4; i < domain::project::kMaxRoles; ++i) {
    roleNames.push_back("Role " + std::to_string(i));
    lists.push_back(testerFlags());
  }
  ASSERT_EQ(PutRoles("Many roles", roleNames, lists).status, 200);
  EXPECT_EQ(StoredProject("Many roles").Roles.size(), domain::project::kMaxRoles);

  // "Tester" exists and would be a permitted change, while the other name would be role 101.
  // Sending both shows whether the limit is checked before anything is written.
  Answer over = PutRoles("Many roles", names({"Tester", "One too many"}), Json::array({testerFlags(), testerFlags()}));
  EXPECT_EQ(over.status, 400) << over.body;
  EXPECT_THAT(over.body, HasSubstr("Couldn&#39;t save roles."));
  EXPECT_THAT(over.body, HasSubstr("at most 100 roles"));
  const auto roles = StoredProject("Many roles").Roles;
  EXPECT_EQ(roles.size(), domain::project::kMaxRoles);
  EXPECT_EQ(roles.at("Tester"), domain::project::defaultRoles().at("Tester")) << "nothing of the refused save is kept";

  // The roles it has can still change, and a removed one makes room.
  EXPECT_EQ(PutRoles("Many roles", names({"Role 4"}), Json::array({testerFlags()})).status, 200);
  // Brings the count down to 99, so that the next save can add one new role and reach 100 again.
  ASSERT_EQ(DeleteRole("Many roles", "Role 4").status, 200);
  EXPECT_EQ(PutRoles("Many roles", names({"One more"}), Json::array({testerFlags()})).status, 200);
}

}  // namespace
}  // namespace vnx::web::handler::update
