// vnx-admin: the operator's tool that prepares a data folder and creates or
// resets an administrator account, since the server itself makes none.
//
//   VNX_ADMIN_PASSWORD=... vnx-admin -basepath DIR -data-dir DIR -name NAME -email EMAIL [-display-name TEXT]
//   vnx-admin -basepath DIR -data-dir DIR -has-admin      prints "yes" or "no"
//
// The options follow the server's rules (and its INI file). The password
// comes from the environment variable VNX_ADMIN_PASSWORD or, without it,
// from the first line of standard input; never from an argument, and it is
// never written anywhere but as its hash. Exit status 0 on success, 1 on a
// refused request, 2 for a bad command line or a database that cannot be
// set up.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "domain/id/bad_request.h"
#include "domain/id/id.h"
#include "domain/user/user.h"
#include "platform/base/log.h"
#include "platform/base/strconv.h"
#include "quindle/sources/flag/flag_set.h"
#include "store/database.h"
#include "store/group_sql.h"
#include "store/owner_sql.h"
#include "store/user_sql.h"
#include "web/routing/routing.h"

namespace {

namespace base = vnx::platform::base;
namespace flag = vnx::quindle::sources::flag;
using vnx::domain::id::ActorID;

constexpr const char* kPasswordVariable = "VNX_ADMIN_PASSWORD";

int Fail(const std::string& message) {
  std::cerr << "vnx-admin: " << message << "\n";
  return 1;
}

// The site's own first path segments, which no new account may be named.
class firstSegments final : public vnx::domain::id::ReservedNames {
 public:
  explicit firstSegments(std::vector<std::string> segments) : segments_(std::move(segments)) {}
  bool Reserved(std::string_view name) const override {
    return std::find(segments_.begin(), segments_.end(), name) != segments_.end();
  }

 private:
  std::vector<std::string> segments_;
};

std::string ReadPassword() {
  if (const char* env = std::getenv(kPasswordVariable)) return env;
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  flag::InitProcessArguments(argc, argv);
  std::string name, email, displayName;
  bool hasAdmin = false;
  auto& cl = flag::CommandLine();
  cl.StringVar(name, "name", "", "the administrator's user name");
  cl.StringVar(email, "email", "", "the administrator's e-mail address");
  cl.StringVar(displayName, "display-name", "", "the name shown on pages (default: the user name)");
  cl.BoolVar(hasAdmin, "has-admin", false, "only print whether the database has an administrator (yes or no)");

  if (auto r = vnx::config::Load(); !r) base::LogFatal(r.Err().Message());
  const std::shared_ptr<vnx::platform::orm::Engine> engine = vnx::store::InitializeDatabase();

  vnx::store::usersSQL users(engine);
  if (hasAdmin) {
    auto any = users.HasAdministrator();
    if (!any) return Fail(any.Err().Message());
    std::cout << (*any ? "yes" : "no") << "\n";
    return 0;
  }

  if (name.empty()) return Fail("no user name given (-name)");
  if (email.empty()) return Fail("no e-mail address given (-email)");
  const std::string password = ReadPassword();
  if (password.empty()) {
    return Fail(
        fmt::format("no password given: set {} or write it as the first line of standard input", kPasswordVariable));
  }

  auto group = vnx::store::groupsSQL(engine).Get(ActorID(name));
  if (!group) return Fail(group.Err().Message());
  if (group->has_value()) return Fail(fmt::format("the name {} belongs to a group", base::Quote(name)));

  auto existing = users.Get(ActorID(name));
  if (!existing) return Fail(existing.Err().Message());
  vnx::domain::user::PasswordUser account;
  account.User = vnx::domain::user::New(displayName.empty() ? name : displayName, name, email, true);
  account.Password = password;

  if (existing->has_value()) {
    if (!(*existing)->IsAdmin) {
      return Fail(fmt::format("the user {} exists and is no administrator; nothing was changed", base::Quote(name)));
    }
    // Keeps the registration date and, unless a new one is given, the
    // display name of the account.
    account.User.RegistrationDate = (*existing)->RegistrationDate;
    if (displayName.empty()) account.User.DisplayName = (*existing)->DisplayName;
    if (auto r = users.Add(account); !r) return Fail(r.Err().Message());
    std::cout << fmt::format("Reset the administrator account {}.\n", base::Quote(account.User.Name));
    return 0;
  }

  auto owners = vnx::store::ownersSQL(engine);
  const firstSegments reserved(vnx::web::routing::RouteTableFirstSegments());
  auto valid = ActorID(account.User.Name).Validate(owners);
  if (valid) valid = vnx::domain::id::refuseReservedName(account.User.Name, reserved);
  if (!valid) {
    const auto* rule = valid.Err().As<vnx::domain::id::RuleViolation>();
    return Fail(fmt::format("the name {} cannot be used: {}", base::Quote(account.User.Name),
                            rule != nullptr ? rule->Message() : valid.Err().Message()));
  }
  if (auto r = users.Create(account); !r) return Fail(r.Err().Message());
  std::cout << fmt::format("Created the administrator account {}.\n", base::Quote(account.User.Name));
  return 0;
}
