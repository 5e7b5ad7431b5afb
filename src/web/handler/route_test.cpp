/*
 * Tests the route declarations in three steps: which records include which, which declarations
 * Serve rejects while building a handler, and whom a built handler lets through. The last part
 * runs real handlers on requests whose project and user are attached by hand, in place of the
 * loading steps. The stub handler answers 200, so any other status shows that a check stopped the
 * request before it.
 */
#include "web/handler/route.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/project/project.h"
#include "domain/user/user.h"
#include "domain/visibility/visibility.h"
#include "platform/http/testing.h"
#include "web/middleware/context.h"

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace http = platform::http;

TEST(Includes, EachRecordIncludesTheOnesAboveIt) {
  using R = Records;
  // The order ties this list to `included` below: row n there belongs to entry n here. A new
  // record needs an entry in both, and the failure message prints these indices.
  const std::vector<R> all = {R::None, R::Project, R::Case, R::Sequence, R::CaseProtocol, R::SequenceProtocol};
  // What each attaches beside itself.
  const std::vector<std::vector<R>> included = {
      {R::None},
      {R::None, R::Project},
      {R::None, R::Project, R::Case},
      {R::None, R::Project, R::Sequence},
      {R::None, R::Project, R::Case, R::CaseProtocol},
      {R::None, R::Project, R::Sequence, R::SequenceProtocol},
  };
  for (std::size_t have = 0; have < all.size(); ++have) {
    for (std::size_t needs = 0; needs < all.size(); ++needs) {
      // Membership in the row is the expected answer. With have = 2 (Case) and needs = 3
      // (Sequence), the row holds None, Project and Case, so Includes must be false.
      const bool expected = std::find(included[have].begin(), included[have].end(), all[needs]) != included[have].end();
      EXPECT_EQ(Includes(all[have], all[needs]), expected) << "have " << have << ", needs " << needs;
    }
  }
}

// Stands in for the handler of every route here. It runs only after all checks have passed, so 200
// means admitted.
Outcome answered(const Entities&, http::ResponseWriter& w, http::Request&) {
  w.WriteHeader(http::kStatusOK);
  return Answered();
}

// A plain error, not a HandlerError, so Outcome::Answer ends in errors::Handle and a 500. That
// keeps it distinct from the 403 of the usual refusal.
base::Error otherAnswer(const http::Request&) { return base::Error("a visitor's own answer"); }

// Passes only when the form value `ok` is exactly "yes"; anything else, a missing value included,
// is a plain error and so a 500.
base::Result<void> refusedInput(const http::Request& r) {
  if (r.FormValue("ok") == "yes") return base::Success();
  return base::Error("the input first");
}

// A declaration that could change no answer is a fault of the table, found
// when the table is built.
TEST(Serve, RefusesDeclarationsThatNoRequestCouldMeet) {
  struct Case {
    const char* what;
    Route route;
  };
  // Each entry breaks one rule of checkDeclaration and keeps the others, so a throw can be traced
  // to that rule. The last one shows that admitting the owner does not excuse the refusal: only
  // the flag and what a visitor may hold are compared.
  const std::vector<Case> faulty = {
      {"a flag without a project", {.may = &Permissions::DisplayProject}},
      {"the owner admitted beside no flag", {.needs = Records::Project, .owner = Owner::Admitted}},
      {"a visitor's answer without refusing visitors", {.visitorAnswer = &otherAnswer}},
      {"an administrator asked by no form value",
       {.administrator = {.when = Administrator::When::FormAsks, .formKey = nullptr}}},
      {"visitors refused on an administrator's route",
       {.visitor = Visitor::Refused, .administrator = Administrator::Always()}},
      {"visitors refused on a flag no visitor holds",
       {.needs = Records::Sequence, .visitor = Visitor::Refused, .may = &Permissions::DeleteSequence}},
      {"visitors refused on a flag no visitor holds, the owner admitted",
       {.needs = Records::Project,
        .visitor = Visitor::Refused,
        .may = &Permissions::EditProject,
        .owner = Owner::Admitted}},
  };
  // The throw comes from Serve itself, before any request exists, so the handler it would return
  // is never called.
  for (const Case& c : faulty) EXPECT_THROW(Serve(c.route, answered), std::logic_error) << c.what;

  // Near misses of the faulty list. Refusing visitors is accepted beside DisplayProject because a
  // visitor to a public project holds that flag, beside EditCase because the visitor gets a
  // different answer, and beside a form rule because a visitor who doesn't ask would otherwise
  // pass.
  const std::vector<Case> sound = {
      {"nothing asked", {}},
      {"visitors refused outside a project", {.visitor = Visitor::Refused}},
      {"visitors refused where a visitor may display",
       {.needs = Records::Case, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject}},
      {"visitors refused with an answer of their own, on a flag no visitor holds",
       {.needs = Records::Project,
        .visitor = Visitor::Refused,
        .visitorAnswer = &otherAnswer,
        .may = &Permissions::EditCase}},
      {"visitors refused where the form may ask for an administrator",
       {.visitor = Visitor::Refused, .administrator = Administrator::WhenFormAsks("admin")}},
      {"the owner admitted beside a flag",
       {.needs = Records::Project, .may = &Permissions::EditProject, .owner = Owner::Admitted}},
  };
  for (const Case& c : sound) EXPECT_NO_THROW(Serve(c.route, answered)) << c.what;
}

// Who passes the checks of a route, on a private project owned by "olga"
// (a member of no role) where "mia" is a member without flags and "root"
// is an administrator.
TEST(Serve, AdmitsByTheDeclaredRuleInItsOrder) {
  enum class Who { Visitor, Owner, Member, Administrator };
  // `settings` and `edit` differ only in admitting the owner, so the owner's 200 on one and 403 on
  // the other come from that field alone.
  const Route settings{.needs = Records::Project, .may = &Permissions::EditProject, .owner = Owner::Admitted};
  const Route edit{.needs = Records::Project, .may = &Permissions::EditProject};
  const Route admin{.administrator = Administrator::Always()};
  const Route adminAsked{.visitor = Visitor::Refused, .administrator = Administrator::WhenFormAsks("admin")};
  const Route inputFirst{.inputFirst = &refusedInput, .visitor = Visitor::Refused};
  const Route visitorAnswer{.visitor = Visitor::Refused, .visitorAnswer = &otherAnswer};
  struct Case {
    const char* what;
    // A reference, so the routes declared above must outlive the table.
    const Route& route;
    Who who;
    const char* body;
    int status;
  };
  // The statuses also prove the order. With "ok=no" a visitor gets 500, not 403, because the input
  // is checked before the sign-in; with "ok=yes" the same visitor reaches the next check and gets
  // 403.
  const std::vector<Case> cases = {
      {"the owner without the flag", settings, Who::Owner, "", 200},
      {"a member without the flag", settings, Who::Member, "", 403},
      {"a visitor", settings, Who::Visitor, "", 403},
      {"the owner without a role where the flag alone admits", edit, Who::Owner, "", 403},
      {"an administrator on the administrators' route", admin, Who::Administrator, "", 200},
      {"the owner on the administrators' route", admin, Who::Owner, "", 403},
      {"a visitor on the administrators' route", admin, Who::Visitor, "", 403},
      {"a user not asking for an administrator", adminAsked, Who::Member, "admin=false", 200},
      {"a user asking for an administrator", adminAsked, Who::Member, "admin=true", 403},
      {"an administrator asking for one", adminAsked, Who::Administrator, "admin=true", 200},
      {"a visitor not asking for an administrator", adminAsked, Who::Visitor, "admin=false", 403},
      {"a visitor with input refused first", inputFirst, Who::Visitor, "ok=no", 500},
      {"a visitor with the input taken", inputFirst, Who::Visitor, "ok=yes", 403},
      {"a user with the input taken", inputFirst, Who::Member, "ok=yes", 200},
      {"a visitor answered otherwise", visitorAnswer, Who::Visitor, "", 500},
      {"a user where visitors are answered otherwise", visitorAnswer, Who::Member, "", 200},
  };

  domain::user::User olga;
  olga.Name = "olga";
  domain::user::User mia;
  mia.Name = "mia";
  domain::user::User root;
  root.Name = "root";
  root.IsAdmin = true;
  // Private, so that neither visitors nor signed-in strangers gain flags from the visibility.
  domain::project::Project project =
      domain::project::NewProject("Shop", olga.ID(), "", domain::visibility::Visibility::Private);
  project.AddMember(mia.ID(), "Powerless");
  // Indexing creates the role with its flags at their defaults, which makes mia a member who holds
  // nothing the routes ask for.
  project.Roles["Powerless"].Name = "Powerless";

  for (const Case& c : cases) {
    http::Request r = http::testing::MakeFormPost("/olga/Shop/anything", c.body);
    // Container and project are attached for every case, even for routes that need no records.
    // Both are copies, so one case cannot change what the next one sees.
    middleware::AddToContext(r, middleware::kContainerKey, domain::user::User(olga));
    middleware::AddToContext(r, middleware::kProjectKey, domain::project::Project(project));
    switch (c.who) {
      case Who::Visitor:
        // Attaching no user leaves the request's user null, which is what Serve takes for a
        // visitor.
        break;
      case Who::Owner:
        middleware::AttachUser(r, olga);
        break;
      case Who::Member:
        middleware::AttachUser(r, mia);
        break;
      case Who::Administrator:
        middleware::AttachUser(r, root);
        break;
    }
    http::testing::RecordingResponse w;
    // The handler is built anew for each case and called at once, with a fresh recorder, so no
    // state passes between cases.
    Serve(c.route, answered)(w, r);
    EXPECT_EQ(w.Status(), c.status) << c.what;
  }
}

}  // namespace
}  // namespace vnx::web::handler
