/*
 * Builds a temporary database through the program's own stores and hands it out as one owning
 * object. The records go in by dependence: the user first, then the project that names the user as
 * owner, then cases, and last the sequences and protocols that refer to cases. Contents follow
 * from the counts and loop indexes, with no random values, so runs with equal arguments measure
 * like data. A failed step ends the process, so a caller that gets a result has a complete
 * project. The folder lives exactly as long as the returned object, which must therefore outlast
 * the use of its engine.
 */
#pragma once

// A generated project in a fresh database for the page benchmarks: the
// owner "bench owner", the public project "Generated" with SUT versions and
// variants, and as many cases, sequences and case protocols as asked.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/user_sql.h"

namespace vnx::bench {

namespace fs = std::filesystem;

// Requests spell this name as "bench%20owner" in their paths, so a change here must be made there
// too.
inline constexpr const char* kOwner = "bench owner";
inline constexpr const char* kProject = "Generated";

// Owns the folder on disk. Generate returns it by unique_ptr and it should not be copied: the
// first copy destroyed would remove the folder that the other still uses.
struct Generated {
  fs::path dir;
  // The engine of the generated database, which the benchmarks' stores are
  // built on.
  std::shared_ptr<platform::orm::Engine> engine;
  domain::user::User owner;
  domain::project::Project project;
  ~Generated() { fs::remove_all(dir); }
};

// For setup steps that nothing can go on without: prints what failed and exits with status 1.
inline void must(const platform::base::Result<void>& r, const char* what) {
  if (!r.Ok()) {
    std::fprintf(stderr, "%s: %s\n", what, r.Err().Message().c_str());
    std::exit(1);
  }
}

// steps: of each case; protocols: spread over the cases evenly.
inline std::unique_ptr<Generated> Generate(int cases, int sequences, int protocols, int steps) {
  auto g = std::make_unique<Generated>();
  // The process id keeps benchmarks running at the same time apart. Two calls in one process get
  // the same folder, and the second wipes it, so the earlier result must be destroyed before
  // Generate is called again.
  g->dir = fs::temp_directory_path() / ("vnx-bench-" + std::to_string(::getpid()));
  fs::remove_all(g->dir);
  fs::create_directories(g->dir);
  config::Configuration c = config::DefaultConfiguration();
  const char* src = std::getenv("VNX_SOURCE_DIR");
  // The environment variable wins over the path compiled in, so a binary can be run against a
  // source tree elsewhere.
  c.BasePath = src ? src : VNX_SOURCE_DIR;
  c.DataDir = (g->dir / "data").string();
  config::SetConfigurationForTesting(c);
  {
    // Captures the log while the database is opened; the block ends the capture before any records
    // are stored.
    platform::base::ScopedLogCapture quiet;
    auto e = store::openDatabase(c.DataDir, c.BasePath);
    if (!e.Ok()) {
      std::fprintf(stderr, "database: %s\n", e.Err().Message().c_str());
      std::exit(1);
    }
    g->engine = *e;
  }
  const std::shared_ptr<platform::orm::Engine>& engine = g->engine;
  store::usersSQL users(engine);
  store::projectsSQL projects(engine);
  store::casesSQL caseStore(engine);
  store::sequencesSQL sequenceStore(engine);
  store::protocolsSQL protocolStore(engine);

  g->owner = domain::user::New("Bench Owner", kOwner, "bench@example.org", false);
  must(users.Add({g->owner, "a password for the bench"}), "user");
  g->project = domain::project::NewProject(kProject, g->owner.ID(), "A generated project.",
                                           domain::visibility::Visibility::Public);
  // Three versions with two variants each. The protocols below pick from the same names, so both
  // lists must change together.
  for (const char* v : {"1.0", "1.1", "2.0"}) {
    g->project.Versions[v] = domain::project::Version{v, {{"Linux"}, {"Windows"}}};
  }
  g->project.AddMember(g->owner.ID(), "Owner");
  must(projects.Add(g->project), "project");

  // Kept in memory so that sequences and protocols can refer to the cases without reading them
  // back.
  std::vector<domain::test::Case> stored;
  for (int i = 0; i < cases; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Case %04d", i);
    domain::test::Case tc = domain::test::NewTestCase(
        name, {.Description = "Checks **part** " + std::to_string(i), .Versions = g->project.Versions}, {},
        g->project.ID());
    for (int s = 1; s <= steps; ++s) {
      tc.TestCaseVersions.front().Steps.push_back(
          {"Do step " + std::to_string(s) + " of the case", "Step " + std::to_string(s) + " works", s});
    }
    must(caseStore.Add(tc), "case");
    stored.push_back(std::move(tc));
  }
  for (int i = 0; i < sequences && !stored.empty(); ++i) {
    std::vector<domain::test::Case> members;
    // Ten cases in a row, wrapping at the end: with 1,000 cases sequence 99 takes 990 to 999. With
    // only 5 cases each sequence holds every case twice.
    for (int k = 0; k < 10; ++k) members.push_back(stored[(i * 10 + k) % stored.size()]);
    domain::test::Sequence seq =
        domain::test::NewTestSequence("Sequence " + std::to_string(i),
                                      {.Description = "A generated sequence.", .Cases = members}, {}, g->project.ID());
    must(sequenceStore.Add(seq), "sequence");
  }
  const char* variants[] = {"Linux", "Windows"};
  const char* versions[] = {"1.0", "1.1", "2.0"};
  // Without cases there is nothing to refer to, and the remainder and division by the number of
  // cases would be by zero.
  for (int p = 0; p < protocols && !stored.empty(); ++p) {
    const domain::test::Case& tc = stored[p % stored.size()];
    domain::test::CaseExecutionProtocol protocol;
    protocol.TestVersion = domain::id::NewTestVersionID(tc.ID(), 1);
    // Counts the rounds over the cases, from 1. With 1,000 cases p = 2345 is protocol 3 of case
    // 345, on version "2.0" and variant "Windows".
    protocol.ProtocolNr = p / static_cast<int>(stored.size()) + 1;
    protocol.SUTVersion = versions[p % 3];
    // Dividing by 3 first changes the variant only after a full round of versions, so six
    // protocols in a row cover all six pairs.
    protocol.SUTVariant = variants[(p / 3) % 2];
    // One second apart, so no two protocols share a date and later ones are newer.
    protocol.ExecutionDate = platform::base::Time::FromUnix(1700000000 + p);
    protocol.UserName = "Bench Owner";
    // Cycles through the values 1, 2 and 3 in step with the version, so protocols of one version
    // all have the same result.
    protocol.Result = static_cast<domain::test::Result>(1 + p % 3);
    // One default step protocol for each step of the case, so the two lists have equal length.
    protocol.StepProtocols.resize(tc.TestCaseVersions.front().Steps.size());
    must(protocolStore.AddCaseProtocol(protocol, tc.TestCaseVersions.front()), "protocol");
  }
  return g;
}

}  // namespace vnx::bench
