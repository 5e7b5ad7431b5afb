/*
 * Gives the store tests two kinds of helper: AddUser and AddGroup insert rows into the test
 * database, while the static functions only build domain records in memory and store nothing. The
 * two sides are kept in step, so that UserRecord describes the account AddUser stores under the
 * same name when no display name is given. CaseRecord builds its versions through VersionRecord,
 * with texts and times derived from the arguments or fixed dates, so that a test can build the
 * same record again to compare.
 */
#pragma once

// Accounts, projects and cases for the tests of the project, case and
// comment stores.

#include <map>
#include <string>
#include <vector>

#include "domain/duration/duration.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/user/user.h"
#include "platform/base/time.h"
#include "store/store_test_support.h"

namespace vnx::store::testing {

class RecordsTest : public StoreTest {
 protected:
  // An account without a password (not needed here), written directly.
  void AddUser(const std::string& name, const std::string& displayName = "") {
    // The owners row goes in first, since the second insert selects its id and name from there;
    // without it that SELECT finds nothing and no user is stored.
    Exec("INSERT INTO owners (name) VALUES (?)", {name});
    Exec(
        "INSERT INTO users (id, name, display_name, email, registration_date) "
        "SELECT id, name, ?, ?, '2020-01-02 03:04:05' FROM owners WHERE name = ?",
        {displayName.empty() ? name + " display" : displayName, name + "@example.org", name});
  }
  void AddGroup(const std::string& name) {
    Exec("INSERT INTO owners (name) VALUES (?)", {name});
    // The table name is quoted because GROUPS is a keyword in SQLite.
    Exec("INSERT INTO \"groups\" (id, name, visibility) SELECT id, name, 1 FROM owners WHERE name = ?", {name});
  }

  static domain::user::User UserRecord(const std::string& name) {
    domain::user::User u;
    u.Name = name;
    u.DisplayName = name + " display";
    u.Email = name + "@example.org";
    // The same moment as the registration_date text in AddUser; change the two together.
    u.RegistrationDate = platform::base::Time::Date(2020, 1, 2, 3, 4, 5);
    return u;
  }

  static domain::project::Version SUT(std::string name, std::vector<std::string> variants) {
    domain::project::Version v{std::move(name), {}};
    for (auto& n : variants) v.Variants.push_back(domain::project::Variant{std::move(n)});
    return v;
  }

  // A project of the owner with the default roles, the owner as "Owner".
  static domain::project::Project ProjectRecord(
      const std::string& owner, const std::string& name,
      domain::visibility::Visibility v = domain::visibility::Visibility::Public) {
    domain::project::Project p;
    p.Name = name;
    p.Description = "about " + name;
    p.Visibility = v;
    p.CreationDate = platform::base::Time::Date(2021, 5, 6, 7, 8, 9);
    p.Owner = domain::id::ActorID(owner);
    p.Roles = domain::project::defaultRoles();
    p.AddMember(domain::id::ActorID(owner), "Owner");
    return p;
  }

  // The number marks the message, the step, the precondition and the seconds of the creation date:
  // 3 gives "change 3", "do 3" and 10:00:03, so a higher version is also a later one. Keep it
  // within 0 to 59 for the seconds.
  static domain::test::CaseVersion VersionRecord(int32_t nr, const std::string& description) {
    domain::test::CaseVersion v;
    v.VersionNr = nr;
    v.Message = "change " + std::to_string(nr);
    v.Description = description;
    v.Duration = domain::duration::Duration(90 * platform::base::kMinute);
    v.CreationDate = platform::base::Time::Date(2022, 1, 1, 10, 0, nr);
    v.Steps = {{"do " + std::to_string(nr), "see " + std::to_string(nr), 1}};
    v.Preconditions = {{0, 0, "ready " + std::to_string(nr)}};
    return v;
  }

  // A case of the project with versions numbered n down to 1.
  static domain::test::Case CaseRecord(const domain::id::ProjectID& project, const std::string& name, int32_t n) {
    domain::test::Case c;
    c.Name = name;
    c.Project = project;
    // Newest first: n = 2 for "Login" gives "Login v2", then "Login v1"; n = 0 gives a case
    // without versions.
    for (int32_t nr = n; nr >= 1; --nr)
      c.TestCaseVersions.push_back(VersionRecord(nr, name + " v" + std::to_string(nr)));
    // Done once the name and project are set, so that the versions refer to the finished case's
    // ID.
    for (auto& v : c.TestCaseVersions) v.Case = c.ID();
    return c;
  }
};

}  // namespace vnx::store::testing
