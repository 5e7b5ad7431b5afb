// The files of projects through the real program on a loopback port: every
// project has a folder of its own whatever its names, an upload racing a
// deletion leaves nothing behind, a process killed in the middle of
// deletions leaves every project whole or gone, and the files of projects
// stored before folders were keyed by row id stay where their paths say.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/vnx/server_process.h"
#include "platform/crypto/base64.h"

namespace vnx::cmd::testing {
namespace {

namespace fs = std::filesystem;
namespace http = vnx::platform::http;
namespace orm = vnx::platform::orm;
using ::testing::HasSubstr;
using Answer = Client::Answer;

// Drives the real server program over HTTP and compares what it serves with its SQLite database
// and its folders on disk. A test stores accounts while no server runs, starts the program, and
// then acts through signed-in Member clients; the paths their uploads return are fetched again
// later, by the owner and by an anonymous client. The fixture reads the database through an engine
// of its own, which stays open while the server is killed and started again. Start() picks the
// port, so a Member has to be made after it and is of use for that one run only.
constexpr const char* kPassword = "a long enough password";
constexpr const char* kForm = "application/x-www-form-urlencoded";

// Keys and values are both escaped, so a value may hold the separators: {"a","1"},{"b","x&y"}
// gives a=1&b=x%26y. The data URLs sent below depend on it, since a bare + of their base64 text
// would be read as a space in a form.
std::string Form(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (const auto& [k, v] : values) {
    if (!out.empty()) out += "&";
    out += http::QueryEscape(k) + "=" + http::QueryEscape(v);
  }
  return out;
}

// One scalar of a query on the data folder's database, "<no row>" for none.
std::string Scalar(orm::Engine& e, const std::string& sql, const std::vector<orm::Value>& args = {}) {
  std::string out = "<no row>";
  // The callback overwrites the result, so the query should give a single row. NULL and a missing
  // row come out as texts of their own, which keeps them apart from an empty string. A failing
  // query is recorded as a test failure, but the caller still goes on with the text reached so
  // far.
  auto r = e.Scan(sql, args, [&](const orm::Cursor& c) -> base::Result<void> {
    out = c.Type(0) == orm::StoredType::kNull ? "<null>" : std::string(c.Text(0));
    return {};
  });
  EXPECT_TRUE(r.Ok()) << (r.Ok() ? "" : r.Err().Message());
  return out;
}

// A signed-in user's side of the site.
class Member {
 public:
  Member(int port, std::string user) : client_(port), user_(std::move(user)) {}

  bool SignIn() {
    // Success is judged by the cookie alone, not by the status of the answer.
    auto a = client_.Send("POST", "/signin", {{"Content-Type", kForm}},
                          Form({{"inputIdentifier", user_}, {"inputPassword", kPassword}}));
    if (!a) return false;
    const std::string cookie = a->Header("Set-Cookie");
    // Only the part before the first semicolon goes back to the server: "s=abc; Path=/" becomes
    // "s=abc". Without a semicolon find() gives npos and substr() keeps the whole text, and
    // without the header the cookie stays empty, which counts as a failed sign-in.
    cookie_ = cookie.substr(0, cookie.find(';'));
    return !cookie_.empty();
  }

  std::optional<Answer> Send(const std::string& method, const std::string& target, const std::string& type = "",
                             const std::string& body = "") {
    std::vector<std::pair<std::string, std::string>> headers{{"Cookie", cookie_}};
    if (!type.empty()) headers.emplace_back("Content-Type", type);
    return client_.Send(method, target, headers, body);
  }
  // 0 stands for no answer at all, which no HTTP status can be confused with.
  int Status(const std::optional<Answer>& a) { return a ? a->status : 0; }

  std::string Project(const std::string& name) const {
    return "/" + http::PathEscape(user_) + "/" + http::PathEscape(name);
  }

  // The project with one test case "Runs", through the forms' endpoints.
  void Create(const std::string& name, const std::string& visibility) {
    auto p = Send(
        "POST", "/projects/save", kForm,
        Form({{"inputProjectName", name}, {"inputProjectDesc", "Files"}, {"optionsProjectVisibility", visibility}}));
    // A fatal assertion leaves only this method. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, without which the test would go on with a project that was not
    // made.
    ASSERT_EQ(Status(p), 200) << name << (p ? p->body.substr(0, 300) : "");
    const base::Json input = {{"inputTestCaseName", "Runs"},
                              {"inputTestCaseDescription", "A run"},
                              {"inputTestCasePreconditions", base::Json::array()},
                              {"inputTestCaseSUTVersions", base::Json::object()},
                              {"inputHours", 0},
                              {"inputMinutes", 5},
                              {"inputSteps", base::Json::array({{{"actual", "Do"}, {"expected", "Done"}, {"ID", 1}}})},
                              {"inputLabels", base::Json::array()}};
    auto c = Send("POST", Project(name) + "/testcases/save", "application/json", base::ToJsonText(input));
    ASSERT_TRUE(c.has_value());
    ASSERT_LT(c->status, 400) << c->body.substr(0, 3000);
  }

  // The settings form carries the visibility along with the image, so callers pass the one the
  // project was created with.
  void SetImage(const std::string& name, const std::string& visibility, const std::string& png) {
    auto a = Send("POST", Project(name) + "/settings/project", kForm,
                  Form({{"inputProjectDesc", "Files"},
                        {"optionsProjectVisibility", visibility},
                        {"inputProjectLogo", "data:image/png;base64," + platform::crypto::Base64Encode(png)}}));
    ASSERT_EQ(Status(a), 200) << (a ? a->body.substr(0, 300) : "");
  }

  // The served path of the upload, or the answer's status when it failed.
  std::variant<std::string, int> Upload(const std::string& name, const std::string& file, const std::string& content) {
    // The address names the test case "Runs", so the project needs that case first, from Create()
    // or from a request of the test's own.
    auto a = Send("POST", Project(name) + "/testcases/Runs/execute/upload", kForm,
                  Form({{"uploadName", file},
                        {"uploadSrc", "data:text/plain;base64," + platform::crypto::Base64Encode(content)}}));
    // The int alternative has three meanings: 0 for no answer, -1 for a 200 whose body is not a
    // JSON string, and otherwise the HTTP status. The racing test relies on this to tell an
    // expected 404 from everything else.
    if (!a) return 0;
    if (a->status != 200) return a->status;
    auto path = base::ParseJson(a->body);
    if (!path || !path->is_string()) return -1;
    return path->get<std::string>();
  }

  // Gives 0 instead of failing the test when the connection breaks, which is what a deletion sees
  // when the server is killed under it.
  int Delete(const std::string& name) { return Status(Send("DELETE", Project(name) + "/settings/project")); }

 private:
  Client client_;
  std::string user_;
  std::string cookie_;
};

class ProjectFilesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    // An earlier process may have had the same id, so whatever is left under that name is removed
    // first.
    dir_ = fs::temp_directory_path() / ("vnx-program-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The engine has to let go of the database before its folder is removed.
    engine_.reset();
    fs::remove_all(dir_);
  }

  std::string Data() const { return (dir_ / "data").string(); }
  fs::path Projects() const { return dir_ / "data" / "projects"; }
  std::string Log() const { return (dir_ / "server.log").string(); }
  std::string LogText() const {
    // The child opens this file for appending, so after restarts the text covers all runs of the
    // program in this test.
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Migrates the database and stores the accounts through the store.
  void Accounts(const std::vector<std::string>& names) {
    base::ScopedLogCapture quiet;
    auto e = store::openDatabase(Data(), VNX_SOURCE_DIR);
    ASSERT_TRUE(e.Ok()) << e.Err().Message();
    for (const auto& name : names) {
      domain::user::PasswordUser account;
      account.User = domain::user::New(name, name, name + "@example.org", false);
      account.Password = kPassword;
      ASSERT_TRUE(store::usersSQL(*e).Add(account).Ok()) << name;
    }
  }

  // Starts the program on the data folder and waits until it listens.
  void Start(ChildProcess& server) {
    // Each start takes a new port, so clients made for an earlier run cannot reach the new one.
    port_ = FreePort();
    std::vector<std::string> args{"-config-path", "/nonexistent", "-basepath", VNX_SOURCE_DIR, "-data-dir",
                                  Data(),         "-host",        "127.0.0.1", "-port",        std::to_string(port_)};
    ASSERT_TRUE(server.Start(VNX_BINARY, args, Log()));
    ASSERT_TRUE(server.WaitUntilListening(port_)) << LogText();
  }

  // The database, opened beside the program.
  orm::Engine& DB() {
    // Opened at first use, which has to come after Accounts() has created the database, and then
    // kept until TearDown(). In the kill test this same engine reads the database across all
    // restarts.
    if (!engine_) {
      auto e = orm::Engine::Open(Data() + "/" + store::kDatabaseFileName);
      EXPECT_TRUE(e.Ok());
      engine_ = *e;
    }
    return *engine_;
  }
  std::string RowID(const std::string& owner, const std::string& project) {
    // Gives "<no row>" when the project does not exist, which the kill test uses as its test for
    // existence. The id is also the key of the project's folder, "id." followed by this text.
    return Scalar(DB(),
                  "SELECT p.id FROM projects p JOIN owners o ON o.id = p.owner_id WHERE o.name = ? AND p.name = ?",
                  {orm::Value(owner), orm::Value(project)});
  }
  std::string ImagePath(const std::string& owner, const std::string& project) {
    // The column holds the path without its leading slash, as in
    // data/projects/old/Solo/projectimage/image.png; the slash added here makes it a request
    // target.
    return "/" + Scalar(DB(),
                        "SELECT p.image FROM projects p JOIN owners o ON o.id = p.owner_id "
                        "WHERE o.name = ? AND p.name = ?",
                        {orm::Value(owner), orm::Value(project)});
  }

  // What an anonymous visitor gets for the path: status and body.
  std::pair<int, std::string> Anonymous(const std::string& path) {
    // A new client without a cookie for each call, so no session can carry over into what a
    // visitor is shown.
    Client c(port_);
    auto a = c.Send("GET", path);
    return a ? std::make_pair(a->status, a->body) : std::make_pair(0, std::string());
  }
  static std::pair<int, std::string> As(Member& m, const std::string& path) {
    auto a = m.Send("GET", path);
    return a ? std::make_pair(a->status, a->body) : std::make_pair(0, std::string());
  }

  void ExpectSoundDatabase() {
    // SQLite answers this with the single row "ok" when it finds no damage. The foreign key check
    // gives one row for each violation instead, so there the count has to be 0.
    EXPECT_EQ(Scalar(DB(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Scalar(DB(), "SELECT count(*) FROM pragma_foreign_key_check"), "0");
  }

  fs::path dir_;
  int port_ = 0;
  std::shared_ptr<orm::Engine> engine_;
};

// The eight bytes of the PNG signature. The tests append the project's name to them, so the images
// differ from project to project and a mixed-up file shows in the comparison, though none of them
// is a picture that could be decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

// The files one project was given.
struct Given {
  std::string owner;
  std::string name;
  std::string visibility;
  std::string imagePath{};
  std::string image{};
  std::map<std::string, std::string> uploads{};  // served path -> content
};

TEST_F(ProjectFilesProgramTest, ProjectsWhoseNamesGiveOneFolderNameKeepTheirOwnFiles) {
  ASSERT_NO_FATAL_FAILURE(Accounts({"ann.lee", "ann-lee"}));
  ChildProcess server;
  ASSERT_NO_FATAL_FAILURE(Start(server));
  // Held by pointer because a Member contains a Client, which can be neither copied nor moved.
  std::map<std::string, std::unique_ptr<Member>> members;
  for (const char* user : {"ann.lee", "ann-lee"}) {
    members[user] = std::make_unique<Member>(port_, user);
    ASSERT_TRUE(members[user]->SignIn()) << LogText();
  }
  // Each pair: a private project and a public one whose names gave one
  // folder; the first of each pair is deleted.
  const std::vector<std::pair<Given, Given>> pairs = {
      {{"ann.lee", "Rel.2.0", "private"}, {"ann.lee", "Rel-2-0", "public"}},
      {{"ann-lee", "Shared", "public"}, {"ann.lee", "Shared", "private"}},
  };
  // The binding copies each pair, so the image and upload fields can be filled in below although
  // the list itself is const.
  for (auto [deleted, kept] : pairs) {
    SCOPED_TRACE(deleted.owner + "/" + deleted.name + " and " + kept.owner + "/" + kept.name);
    for (Given* g : {&deleted, &kept}) {
      Member& m = *members[g->owner];
      ASSERT_NO_FATAL_FAILURE(m.Create(g->name, g->visibility));
      g->image = kPng + g->owner + "/" + g->name;
      ASSERT_NO_FATAL_FAILURE(m.SetImage(g->name, g->visibility, g->image));
      g->imagePath = ImagePath(g->owner, g->name);
      for (int i = 0; i < 2; ++i) {
        const std::string content = g->owner + "/" + g->name + " upload " + std::to_string(i);
        // Both uploads use the same file name, and the server has to give them different paths.
        // Were the paths equal, the second would replace the first in the map.
        auto path = m.Upload(g->name, "shot.png", content);
        ASSERT_TRUE(std::holds_alternative<std::string>(path)) << std::get<int>(path);
        g->uploads[std::get<std::string>(path)] = content;
      }
    }
    EXPECT_NE(deleted.imagePath, kept.imagePath);
    // Everyone sees the public project's files, only the owner the private
    // one's, and each project its own.
    for (Given* g : {&deleted, &kept}) {
      Member& m = *members[g->owner];
      // A visitor gets 404 for a private project's file, the same answer as for a file that does
      // not exist.
      const int anonymous = g->visibility == "public" ? 200 : 404;
      EXPECT_EQ(As(m, g->imagePath), std::make_pair(200, g->image)) << g->imagePath;
      EXPECT_EQ(Anonymous(g->imagePath).first, anonymous) << g->imagePath;
      for (const auto& [path, content] : g->uploads) {
        EXPECT_EQ(As(m, path), std::make_pair(200, content)) << path;
        EXPECT_EQ(Anonymous(path).first, anonymous) << path;
      }
    }

    ASSERT_EQ(members[deleted.owner]->Delete(deleted.name), 200);
    Member& owner = *members[kept.owner];
    EXPECT_EQ(As(owner, kept.imagePath), std::make_pair(200, kept.image));
    for (const auto& [path, content] : kept.uploads) EXPECT_EQ(As(owner, path), std::make_pair(200, content)) << path;
    if (kept.visibility == "public") {
      EXPECT_EQ(Anonymous(kept.imagePath), std::make_pair(200, kept.image));
      for (const auto& [path, content] : kept.uploads) EXPECT_EQ(Anonymous(path), std::make_pair(200, content));
    }
    // Asked as the former owner, who could see the file before, so a 404 here means that it is
    // gone and not merely hidden.
    EXPECT_EQ(As(*members[deleted.owner], deleted.imagePath).first, 404);
    for (const auto& [path, content] : deleted.uploads) {
      EXPECT_EQ(As(*members[deleted.owner], path).first, 404) << path;
      // Turns a served path into one on disk: /data/projects/id.7/uploads/1_shot.png becomes
      // id.7/uploads/1_shot.png below Projects(). lexically_relative() works on the text alone, so
      // it does not matter that the file no longer exists.
      EXPECT_FALSE(fs::exists(Projects() / fs::path(path).lexically_relative("/data/projects"))) << path;
    }
  }
  ExpectSoundDatabase();
}

// Uploads go on while the private project is deleted; then a public project
// of the same name is made. Nothing of the old one is left or served.
TEST_F(ProjectFilesProgramTest, AnUploadRacingTheDeletionLeavesNothingForANewProjectOfTheName) {
  ASSERT_NO_FATAL_FAILURE(Accounts({"racer"}));
  ChildProcess server;
  ASSERT_NO_FATAL_FAILURE(Start(server));
  Member owner(port_, "racer");
  ASSERT_TRUE(owner.SignIn()) << LogText();
  std::mt19937 random(std::random_device{}());
  constexpr int kRounds = 25;
  constexpr int kUploaders = 3;
  // One Member for each thread, because a Client has a single connection and buffer and no lock.
  // They sign in once, before the rounds, so that a round's uploads start without that delay.
  std::vector<std::unique_ptr<Member>> signedIn;
  for (int t = 0; t < kUploaders; ++t) {
    signedIn.push_back(std::make_unique<Member>(port_, "racer"));
    ASSERT_TRUE(signedIn.back()->SignIn());
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(owner.Create("race", "private"));
    // Read before the deletion, since the row that gives the id goes with it.
    const std::string oldID = RowID("racer", "race");
    std::mutex mu;
    std::vector<std::string> acknowledged;
    std::vector<std::string> odd;
    // Atomic because the main thread polls it without taking the mutex that guards the two lists.
    std::atomic<int> uploads = 0;
    std::vector<std::thread> uploaders;
    for (int t = 0; t < kUploaders; ++t) {
      uploaders.emplace_back([&, t] {
        Member& m = *signedIn[t];
        // There is no upper limit: a thread uploads until an answer is not a path. The deletion
        // brings that about with a 404, which ends the thread quietly; any other result is kept in
        // odd and fails the round after the join.
        for (int n = 0;; ++n) {
          auto path = m.Upload("race", "secret.txt", fmt::format("secret {} {}", t, n));
          std::lock_guard lock(mu);
          if (auto* p = std::get_if<std::string>(&path)) {
            acknowledged.push_back(*p);
            ++uploads;
            continue;
          }
          // Gone: the project (404 from the loading step or the writer).
          if (std::get<int>(path) != 404) odd.push_back(std::to_string(std::get<int>(path)));
          return;
        }
      });
    }
    // The deletion starts after 0 to 6 acknowledged uploads, so it meets the uploaders at
    // different points from round to round. With 0 it may come before any upload has finished.
    const int before = std::uniform_int_distribution<int>(0, 6)(random);
    while (uploads < before) std::this_thread::yield();
    ASSERT_EQ(owner.Delete("race"), 200);
    for (auto& u : uploaders) u.join();
    EXPECT_TRUE(odd.empty()) << odd.front();

    // Checked only after the join, when no upload is under way any more. A late writer that had
    // made the folder anew after the deletion would show here.
    EXPECT_FALSE(fs::exists(Projects() / ("id." + oldID)));
    ASSERT_NO_FATAL_FAILURE(owner.Create("race", "public"));
    const std::string newID = RowID("racer", "race");
    // The folder is named after the row id, so an id given out twice would make the old project's
    // paths point into the new project's folder.
    EXPECT_NE(newID, oldID);
    // Creating a project makes no folder yet, so one found here could only be a leftover.
    EXPECT_FALSE(fs::exists(Projects() / ("id." + newID)));
    for (const auto& path : acknowledged) {
      EXPECT_EQ(Anonymous(path).first, 404) << path;
      EXPECT_EQ(As(owner, path).first, 404) << path;
      // Nor under the names, which are the new project's.
      const std::string file = path.substr(path.rfind('/') + 1);
      // Takes the bare file name, so /data/projects/id.3/uploads/2_secret.txt gives 2_secret.txt,
      // and asks for it under the owner's and project's names, where the new public project could
      // otherwise expose it.
      EXPECT_EQ(Anonymous("/data/projects/racer/race/uploads/" + file).first, 404) << file;
    }
    // The new project's uploads are numbered from 1 in a folder of its own.
    auto fresh = owner.Upload("race", "notes.txt", "public notes");
    ASSERT_TRUE(std::holds_alternative<std::string>(fresh));
    EXPECT_EQ(std::get<std::string>(fresh), "/data/projects/id." + newID + "/uploads/1_notes.txt");
    EXPECT_EQ(Anonymous(std::get<std::string>(fresh)), std::make_pair(200, std::string("public notes")));
    ASSERT_EQ(owner.Delete("race"), 200);
  }
  EXPECT_EQ(Scalar(DB(), "SELECT count(*) FROM removed_project_folders"), "0");
  ExpectSoundDatabase();
}

// The program is killed at random moments while it deletes projects and
// started again on the same data folder: every project is then whole (its
// row, its case, its image and uploads, all served) or gone (no row, no
// case, no folder, nothing served), and the database is sound.
TEST_F(ProjectFilesProgramTest, AKilledDeletionLeavesEveryProjectWholeOrGone) {
  ASSERT_NO_FATAL_FAILURE(Accounts({"keeper"}));
  constexpr int kProjects = 15;
  constexpr int kUploads = 25;
  constexpr int kRounds = 6;
  constexpr int kPerRound = 2;
  const auto seed = std::random_device{}();
  // Shows the seed with each failure. It repeats the random waits of a run, but not the timing of
  // threads and processes.
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937 random(seed);

  std::vector<Given> given;
  std::chrono::microseconds deletion{};
  {
    ChildProcess server;
    ASSERT_NO_FATAL_FAILURE(Start(server));
    Member m(port_, "keeper");
    ASSERT_TRUE(m.SignIn()) << LogText();
    // The bound is inclusive: 16 projects are made, Project0 to Project15. The last one only
    // serves to time a deletion and is dropped from the list afterwards, which leaves the 15 that
    // the rounds work on.
    for (int i = 0; i <= kProjects; ++i) {
      Given g{"keeper", fmt::format("Project{}", i), i % 2 == 0 ? "public" : "private"};
      ASSERT_NO_FATAL_FAILURE(m.Create(g.name, g.visibility));
      g.image = kPng + g.name;
      ASSERT_NO_FATAL_FAILURE(m.SetImage(g.name, g.visibility, g.image));
      g.imagePath = ImagePath(g.owner, g.name);
      for (int u = 0; u < kUploads; ++u) {
        const std::string content = fmt::format("{} upload {}", g.name, u);
        auto path = m.Upload(g.name, "evidence.txt", content);
        ASSERT_TRUE(std::holds_alternative<std::string>(path));
        g.uploads[std::get<std::string>(path)] = content;
      }
      given.push_back(std::move(g));
    }
    // How long one deletion takes here: the kills fall within that span.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m.Delete(given.back().name), 200);
    deletion = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    given.pop_back();
    server.Signal(SIGKILL);
    server.Wait();
  }

  // Lives across all rounds and only grows, so a project once seen as deleted that turns up after
  // a later restart is caught.
  std::set<std::string> gone;
  // Runs right after a start, before the round's own deletions. Whatever the last kill left half
  // done must therefore be settled by the time the program takes connections.
  const auto check = [&](Member& m) {
    for (const Given& g : given) {
      SCOPED_TRACE(g.name);
      const std::string id = RowID(g.owner, g.name);
      const bool exists = id != "<no row>";
      if (!exists) gone.insert(g.name);
      EXPECT_FALSE(exists && gone.contains(g.name)) << "deleted and back";
      // The -1 is a filler for a project without a row, and the count is not looked at in that
      // case. Cases left behind by a deleted project are found by the query for orphans further
      // down.
      const std::string cases = Scalar(DB(), "SELECT count(*) FROM test_cases WHERE project_id = ?",
                                       {orm::Value(exists ? std::stoll(id) : -1)});
      if (exists) {
        EXPECT_EQ(cases, "1");
        EXPECT_EQ(ImagePath(g.owner, g.name), g.imagePath);
        EXPECT_EQ(As(m, g.imagePath), std::make_pair(200, g.image));
        for (const auto& [path, content] : g.uploads) EXPECT_EQ(As(m, path), std::make_pair(200, content)) << path;
      } else {
        EXPECT_EQ(As(m, g.imagePath).first, 404);
        for (const auto& [path, content] : g.uploads) {
          EXPECT_EQ(As(m, path).first, 404) << path;
          EXPECT_FALSE(fs::exists(Projects() / fs::path(path).lexically_relative("/data/projects"))) << path;
        }
      }
    }
    EXPECT_EQ(Scalar(DB(), "SELECT count(*) FROM test_cases WHERE project_id NOT IN (SELECT id FROM projects)"), "0");
    EXPECT_EQ(Scalar(DB(), "SELECT count(*) FROM removed_project_folders"), "0");
    // No folder but those of the projects that exist.
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(Projects())) folders.insert(e.path().filename().string());
    std::set<std::string> expected;
    for (const Given& g : given) {
      if (!gone.contains(g.name)) expected.insert("id." + RowID(g.owner, g.name));
    }
    // Comparing whole sets finds both faults, a folder left over from a deleted project and a
    // missing folder of one that still exists.
    EXPECT_EQ(folders, expected);
  };

  int interrupted = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    ChildProcess server;
    ASSERT_NO_FATAL_FAILURE(Start(server));
    Member m(port_, "keeper");
    ASSERT_TRUE(m.SignIn()) << LogText();
    ASSERT_NO_FATAL_FAILURE(check(m));

    std::vector<std::string> targets;
    for (const Given& g : given) {
      // Takes the first two projects that still exist; check() has just brought gone up to date.
      // Six rounds delete at most 6 * 2 = 12 of the 15, so there are targets in each round and at
      // least three projects survive to the end.
      if (!gone.contains(g.name) && targets.size() < kPerRound) targets.push_back(g.name);
    }
    // Signed in beforehand, so that the kill falls into the deletions.
    std::vector<std::unique_ptr<Member>> signedIn;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      signedIn.push_back(std::make_unique<Member>(port_, "keeper"));
      ASSERT_TRUE(signedIn.back()->SignIn());
    }
    std::atomic<int> answered = 0;
    std::vector<std::thread> deleters;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      deleters.emplace_back([&, i] {
        // A deletion cut off by the kill gives 0 and is simply not counted. It may still have
        // taken effect, which the next check() finds out from the database.
        if (signedIn[i]->Delete(targets[i]) == 200) ++answered;
      });
    }
    // Up to three times the measured span: if one deletion took 20 ms, the kill comes 0 to 60 ms
    // after the threads were started. The wider range allows for two deletions running at once.
    const auto wait = std::uniform_int_distribution<int64_t>(0, 3 * deletion.count())(random);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    server.Signal(SIGKILL);
    // The kill comes first because it also breaks the connections, so a thread still waiting for
    // its answer returns and can be joined.
    for (auto& d : deleters) d.join();
    const int status = server.Wait();
    // Makes sure a signal ended the program; had it exited by itself, the round would prove
    // nothing about kills.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    if (answered < static_cast<int>(targets.size())) ++interrupted;
  }
  {
    // The rounds check at their beginning, so the result of the last kill needs one more start.
    ChildProcess server;
    ASSERT_NO_FATAL_FAILURE(Start(server));
    Member m(port_, "keeper");
    ASSERT_TRUE(m.SignIn()) << LogText();
    ASSERT_NO_FATAL_FAILURE(check(m));
    server.Signal(SIGKILL);
    server.Wait();
  }
  // Recorded and not asserted, since chance decides how many kills arrive before all deletions are
  // answered.
  RecordProperty("interrupted rounds", interrupted);
  ExpectSoundDatabase();
}

// Projects stored before folders were keyed by row id: their files stay in
// the folder of their names and are served under the paths stored to them;
// a folder an unfinished deletion set aside comes back; a new upload goes
// into the project's own folder; deleting removes the folder of names only
// when no other project shares it.
TEST_F(ProjectFilesProgramTest, TheFilesOfProjectsStoredBeforeFolderKeysStayWhereTheirPathsSay) {
  ASSERT_NO_FATAL_FAILURE(Accounts({"old"}));
  {
    base::ScopedLogCapture quiet;
    auto e = store::openDatabase(Data(), VNX_SOURCE_DIR);
    ASSERT_TRUE(e.Ok());
    for (auto [name, visibility] : {std::pair{"Solo", domain::visibility::Visibility::Public},
                                    std::pair{"Rel.2.0", domain::visibility::Visibility::Public},
                                    std::pair{"Rel-2-0", domain::visibility::Visibility::Private},
                                    std::pair{"Back", domain::visibility::Visibility::Public}}) {
      auto p = domain::project::NewProject(name, domain::id::ActorID("old"), "", visibility);
      p.AddMember(domain::id::ActorID("old"), "Owner");
      ASSERT_TRUE(store::projectsSQL(*e).Add(p).Ok());
    }
    // Marks all four projects as having their files in folders of names. Together with the files
    // written by hand below this sets up the older layout, as uploads through the program go into
    // folders keyed by id.
    ASSERT_TRUE((*e)->Exec("INSERT INTO project_name_folders (project_id) SELECT id FROM projects").Ok());
    ASSERT_TRUE((*e)->Exec("UPDATE projects SET image = 'data/projects/old/Solo/projectimage/image.png' "
                           "WHERE name = 'Solo'")
                    .Ok());
  }
  // Writes straight into the data folder, making the parent folders as needed. This happens before
  // the server starts, so it finds the files in place at start-up.
  const auto file = [&](const std::string& relative, const std::string& content) {
    fs::create_directories((Projects() / relative).parent_path());
    std::ofstream(Projects() / relative) << content;
  };
  file("old/Solo/projectimage/image.png", kPng + "solo");
  file("old/Solo/uploads/1_a.txt", "solo upload");
  // One folder for two projects: "Rel.2.0" and "Rel-2-0" both give the folder name Rel-2-0.
  file("old/Rel-2-0/uploads/1_a.txt", "shared upload");
  file("old/.deleted.4711.0.Back/uploads/1_a.txt", "back upload");

  ChildProcess server;
  ASSERT_NO_FATAL_FAILURE(Start(server));
  Member m(port_, "old");
  ASSERT_TRUE(m.SignIn()) << LogText();
  EXPECT_EQ(Anonymous("/data/projects/old/Solo/projectimage/image.png"), std::make_pair(200, kPng + "solo"));
  EXPECT_EQ(ImagePath("old", "Solo"), "/data/projects/old/Solo/projectimage/image.png");
  EXPECT_EQ(Anonymous("/data/projects/old/Solo/uploads/1_a.txt"), std::make_pair(200, std::string("solo upload")));
  EXPECT_EQ(Anonymous("/data/projects/old/Back/uploads/1_a.txt"), std::make_pair(200, std::string("back upload")));
  // Shared with a private project: for those who may see both.
  EXPECT_EQ(Anonymous("/data/projects/old/Rel-2-0/uploads/1_a.txt").first, 404);
  EXPECT_EQ(As(m, "/data/projects/old/Rel-2-0/uploads/1_a.txt"), std::make_pair(200, std::string("shared upload")));

  // Its case, for the upload of a run.
  ASSERT_LT(
      m.Status(m.Send("POST", m.Project("Solo") + "/testcases/save", "application/json",
                      R"({"inputTestCaseName":"Runs","inputTestCaseDescription":"","inputTestCasePreconditions":[],)"
                      R"("inputTestCaseSUTVersions":{},"inputHours":0,"inputMinutes":1,)"
                      R"("inputSteps":[{"actual":"a","expected":"b","ID":1}],"inputLabels":[]})")),
      400);
  auto upload = m.Upload("Solo", "b.txt", "new upload");
  ASSERT_TRUE(std::holds_alternative<std::string>(upload));
  const std::string newPath = std::get<std::string>(upload);
  // The number starts at 1 again although the folder of names already holds 1_a.txt, because the
  // new upload goes into a folder of its own.
  EXPECT_EQ(newPath, "/data/projects/id." + RowID("old", "Solo") + "/uploads/1_b.txt");
  EXPECT_EQ(Anonymous(newPath), std::make_pair(200, std::string("new upload")));

  const std::string soloID = RowID("old", "Solo");
  ASSERT_EQ(m.Delete("Solo"), 200);
  // Solo has files in both places by now, so its deletion has to remove both folders.
  EXPECT_FALSE(fs::exists(Projects() / "old" / "Solo"));
  EXPECT_FALSE(fs::exists(Projects() / ("id." + soloID)));
  // Rel-2-0 still uses the shared folder, so the first of the two deletions has to leave the file
  // served; only the second one removes the folder.
  ASSERT_EQ(m.Delete("Rel.2.0"), 200);
  EXPECT_EQ(As(m, "/data/projects/old/Rel-2-0/uploads/1_a.txt"), std::make_pair(200, std::string("shared upload")));
  ASSERT_EQ(m.Delete("Rel-2-0"), 200);
  EXPECT_FALSE(fs::exists(Projects() / "old" / "Rel-2-0"));
  // Back belongs to the same owner, so this shows that the deletions took only the projects'
  // folders and not the owner's folder above them.
  EXPECT_TRUE(fs::exists(Projects() / "old" / "Back" / "uploads" / "1_a.txt"));
  ExpectSoundDatabase();
}

}  // namespace
}  // namespace vnx::cmd::testing
