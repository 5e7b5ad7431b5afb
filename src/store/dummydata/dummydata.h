#pragma once

// The demonstration set: five accounts, three roles, two projects with
// their SUT versions, labels and members, 29 test cases, five test
// sequences and 32 case execution protocols. It is built in memory once,
// while the program initialises (the handler module starts it), and then
// lives unchanged for the life of the process. Nothing stores, shows or
// logs it.
//
// The domain records hold their maps by value, so the maps that several
// records of the set share (the roles, the SUT versions of the second
// project, the first project's own SUT versions) exist once as shared
// objects, each record carries a copy of the one it holds, and `Sharing`
// says, record by record, which object that is.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "store/dummydata/settings.h"

namespace vnx::store::dummydata {

namespace domain = vnx::domain;

using RoleMap = std::map<domain::project::RoleName, domain::project::Role>;
using VersionMap = domain::test::SUTVersions;

// A map held by records of the set: never changed after the build.
template <class Map>
using SharedMap = std::shared_ptr<const Map>;

// The map object behind each map of the records, position by position. A
// null entry stands for a record that holds no map.
struct Sharing {
  std::vector<SharedMap<RoleMap>> projectRoles;        // per entry of Projects
  std::vector<SharedMap<VersionMap>> projectVersions;  // per entry of Projects
  // Per entry of Cases, per version (newest first): the version's Versions.
  std::vector<std::vector<SharedMap<VersionMap>>> caseVersions;
  // Per entry of testSequences, per version (newest first): the Versions of
  // the version's SequenceInfo.
  std::vector<std::vector<SharedMap<VersionMap>>> sequenceInfoVersions;
};

struct DataSet {
  std::vector<domain::user::PasswordUser> Users;
  std::vector<domain::project::Project> Projects;
  std::vector<domain::test::Case> Cases;
  SharedMap<RoleMap> Roles;
  // Four memberships that no project refers to.
  std::map<domain::id::ActorID, domain::project::UserMembership> UserMembers;
  // The SUT versions of the second project.
  SharedMap<VersionMap> vnxVariants;
  // Read by nothing outside this module.
  std::vector<domain::test::Sequence> testSequences;
  std::vector<domain::test::CaseExecutionProtocol> caseProtocols;

  Sharing sharing;
};

// Builds a fresh set with these passwords, reading the clock as it goes:
// every call gives a new set of its own.
DataSet BuildSet(const Settings& settings);

// Builds the process's set at the first call, with the settings read from
// the INI file at `settingsFile`, and gives it; every later call, from any
// thread, gives that same set and reads nothing. A settings file that
// cannot be read leaves the passwords empty and is logged without any
// value of it.
const DataSet& Build(const std::string& settingsFile);

}  // namespace vnx::store::dummydata
