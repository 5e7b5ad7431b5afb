// The application route table. Every route is registered here with its
// method, path, the records it needs and who may call it (Route,
// web/handler/route.h), and its handler; the loading steps of a project's
// route follow from what it needs. A handler is built from its family's
// store record (newHandlerStores below); the declaration of each handler
// names the fields of the record it reads.
//
// The order of registration does not decide which route a request meets:
// the router matches by the path alone, a fixed segment before a parameter
// at the same place wherever either was registered (platform/router). The
// routes are grouped as the pages are.

#include "web/routing/routing.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "web/handler/assignment/assignment.h"
#include "web/handler/creation/case.h"
#include "web/handler/creation/comment.h"
#include "web/handler/creation/group.h"
#include "web/handler/creation/member.h"
#include "web/handler/creation/project.h"
#include "web/handler/creation/register.h"
#include "web/handler/creation/sequence.h"
#include "web/handler/deletion/member.h"
#include "web/handler/deletion/project.h"
#include "web/handler/deletion/test.h"
#include "web/handler/display/case_pages.h"
#include "web/handler/display/dashboard.h"
#include "web/handler/display/display.h"
#include "web/handler/display/protocol_pages.h"
#include "web/handler/display/sequence_pages.h"
#include "web/handler/display/settings.h"
#include "web/handler/duplication/case.h"
#include "web/handler/execution/case_execution.h"
#include "web/handler/execution/sequence_execution.h"
#include "web/handler/execution/upload.h"
#include "web/handler/heavy_answers.h"
#include "web/handler/json/labels.h"
#include "web/handler/json/project.h"
#include "web/handler/json/project_protocols.h"
#include "web/handler/json/protocols.h"
#include "web/handler/json/sequence_info.h"
#include "web/handler/json/tests.h"
#include "web/handler/list/list.h"
#include "web/handler/list/members.h"
#include "web/handler/list/protocols.h"
#include "web/handler/list/test_lists.h"
#include "web/handler/printing/print_protocols.h"
#include "web/handler/printing/print_views.h"
#include "web/handler/printing/protocol_pdf.h"
#include "web/handler/projectexport/project_json.h"
#include "web/handler/route.h"
#include "web/handler/stores.h"
#include "web/handler/task/task.h"
#include "web/handler/update/case.h"
#include "web/handler/update/comment.h"
#include "web/handler/update/member.h"
#include "web/handler/update/project.h"
#include "web/handler/update/roles.h"
#include "web/handler/update/sequence.h"
#include "web/handler/update/system_settings.h"
#include "web/handler/usersession/usersession.h"
#include "web/middleware/middleware.h"
#include "web/routing/context_group.h"
#include "web/routing/handlers.h"

namespace vnx::web::routing {

namespace usersession = vnx::web::handler::usersession;
namespace creation = vnx::web::handler::creation;
namespace deletion = vnx::web::handler::deletion;
namespace display = vnx::web::handler::display;
namespace list = vnx::web::handler::list;
namespace execution = vnx::web::handler::execution;
namespace json = vnx::web::handler::json;
namespace printing = vnx::web::handler::printing;
namespace projectexport = vnx::web::handler::projectexport;
namespace update = vnx::web::handler::update;
namespace duplication = vnx::web::handler::duplication;
namespace assignment = vnx::web::handler::assignment;
namespace task = vnx::web::handler::task;

using handler::Permissions;
using handler::Records;
using handler::Serve;
using handler::Visitor;

namespace {

// The largest request body of a route: the routes that carry a file (an
// upload, a project image) as a data URL in a form value take
// kFileBodyLimit, every other route kBodyLimit. A file route's larger limit
// holds for signed-in users only (routerSet::ServerOptions): anybody else
// sends what every route takes.
constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;
constexpr std::size_t kFileBodyLimit = 64 * 1024 * 1024;

// Loading steps after the project's, and the records they attach.
struct loading {
  std::vector<router::Middleware> steps;
  Records attaches = Records::Project;
};

// The loading steps, each bound to its store.
struct loadingSteps {
  router::Chain project;  // Container, then Project
  router::Middleware testcase;
  router::Middleware testsequence;
  // The test of an execution's page: by the row the run began on.
  router::Middleware runTestcase;
  router::Middleware runTestsequence;
  // The test of an edit: by the row of the page it was made on.
  router::Middleware editedTestcase;
  router::Middleware editedTestsequence;
  router::Middleware caseProtocol;
  router::Middleware sequenceProtocol;

  // The steps that attach what a route needs, each record by its path
  // parameter.
  loading For(Records needs) const {
    switch (needs) {
      case Records::None:
      case Records::Project:
        return {};
      case Records::Case:
        return {{testcase}, Records::Case};
      case Records::Sequence:
        return {{testsequence}, Records::Sequence};
      case Records::CaseProtocol:
        return {{testcase, caseProtocol}, Records::CaseProtocol};
      case Records::SequenceProtocol:
        return {{testsequence, sequenceProtocol}, Records::SequenceProtocol};
    }
    throw std::logic_error("A route needs records no loading step attaches.");
  }
  // The steps of an execution's page, which load the test by its run.
  loading RunOfCase() const { return {{runTestcase}, Records::Case}; }
  loading RunOfSequence() const { return {{runTestsequence}, Records::Sequence}; }
  // The steps of an edit, which load the test by the row its page names.
  loading EditOfCase() const { return {{editedTestcase}, Records::Case}; }
  loading EditOfSequence() const { return {{editedTestsequence}, Records::Sequence}; }

  // The route's chain: the project chain, the further steps, the handler.
  http::Handler Below(http::Handler h, std::vector<router::Middleware> adds = {}) const {
    router::Chain c = project;
    for (auto& step : adds) c = c.Append(std::move(step));
    return c.Then(std::move(h));
  }
};

// A declared route outside the projects, where no loading step attaches
// records: one that needs them would fail every request.
http::Handler served(handler::Route route, handler::Body body) {
  if (route.needs != Records::None) throw std::logic_error("A route outside the projects needs records.");
  return Serve(route, std::move(body));
}

loadingSteps newLoadingSteps(const storeValues& s) {
  return loadingSteps{
      .project = router::Chain({middleware::Container(s.users, s.groups), middleware::Project(s.projects)}),
      .testcase = middleware::Testcase(s.cases),
      .testsequence = middleware::TestSequence(s.sequences),
      .runTestcase = middleware::RunTestcase(s.cases, s.cases),
      .runTestsequence = middleware::RunTestSequence(s.sequences, s.sequences),
      .editedTestcase = middleware::EditedTestcase(s.cases, s.cases),
      .editedTestsequence = middleware::EditedTestSequence(s.sequences, s.sequences),
      .caseProtocol = middleware::CaseProtocol(s.protocols),
      .sequenceProtocol = middleware::SequenceProtocol(s.protocols),
  };
}

// The dependency records of the handler families, each field a store value
// under the narrow view the family reads it through, or what the route
// table shares between a family's handlers beside the stores.
struct handlerStores {
  creation::Stores creation;
  deletion::Stores deletion;
  display::Stores display;
  list::Stores list;
  execution::Stores execution;
  json::Stores json;
  update::Stores update;
  printing::Stores printing;
  projectexport::Stores projectexport;
  duplication::Stores duplication;
  assignment::Stores assignment;
  task::Stores task;
};

handlerStores newHandlerStores(const storeValues& s, std::shared_ptr<const domain::id::ReservedNames> reserved) {
  return handlerStores{
      .creation = {.projects = s.projects,
                   .projectNames = s.projects,
                   .cases = s.cases,
                   .caseNames = s.cases,
                   .caseGetter = s.cases,
                   .sequences = s.sequences,
                   .sequenceNames = s.sequences,
                   .groups = s.groups,
                   .actorNames = s.owners,
                   .reservedNames = std::move(reserved),
                   .accounts = s.users,
                   .users = s.users,
                   .projectAdder = s.projects,
                   .comments = s.comments},
      .deletion = {.users = s.users,
                   .cases = s.cases,
                   .sequences = s.sequences,
                   .projects = s.projects,
                   .projectAdder = s.projects},
      .display = {.comments = s.comments,
                  .holders = s.sequences,
                  .assignees = s.tasks,
                  .projects = s.projects,
                  .cases = s.cases,
                  .sequences = s.sequences,
                  .caseProtocols = s.protocols,
                  .sequenceProtocols = s.protocols,
                  .users = s.users},
      .list = {.projects = s.projectLists,
               .users = s.users,
               .groups = s.groups,
               .cases = s.cases,
               .sequences = s.sequences},
      .execution = {.protocols = s.protocols,
                    .caseProtocols = s.protocols,
                    .sequenceProtocols = s.protocols,
                    .cases = s.cases},
      .json = {.caseProtocols = s.protocols,
               .sequenceProtocols = s.protocols,
               .caseReader = s.cases,
               .sequences = s.sequences,
               .caseGetter = s.cases,
               .caseLabeler = s.cases,
               .sequenceLabeler = s.sequences,
               .projects = s.projects,
               // One for the route table: every list's batches read ahead
               // share its places.
               .piecesAhead = handler::NewPiecesReadAhead()},
      .update = {.cases = s.cases,
                 .caseNames = s.cases,
                 .caseGetter = s.cases,
                 .sequences = s.sequences,
                 .sequenceNames = s.sequences,
                 .comments = s.comments,
                 .assignees = s.tasks,
                 .holders = s.sequences,
                 .systemSettings = s.systemSettings,
                 .users = s.users,
                 .projectAdder = s.projects},
      .printing = {.caseProtocolFinder = s.protocols,
                   .sequenceProtocolFinder = s.protocols,
                   .caseProtocols = s.protocols,
                   .cases = s.cases,
                   .caseLister = s.cases,
                   .sequenceLister = s.sequences,
                   .assignees = s.tasks},
      .projectexport = {.cases = s.cases},
      .duplication = {.cases = s.cases, .caseNames = s.cases},
      .assignment = {.users = s.users, .taskListAdder = s.tasks, .taskListGetter = s.tasks},
      .task = {.taskListGetter = s.tasks, .taskListAdder = s.tasks, .projects = s.projects},
  };
}

void registerGlobalRoutes(router::Router& app, const storeValues& s, const handlerStores& h,
                          const std::shared_ptr<const sessionHandler>& session) {
  // About.
  app.Get("/about", display::AboutGet);  // no check, no failure: a plain handler

  // Accounts.
  app.Get("/register", display::RegisterUserGet);  // plain, as /about
  // Who may sign in or out is the session's state, which each asks the
  // session store for and answers with its own text (usersession.h).
  app.Post("/signin", served({}, usersession::signin(session, std::make_shared<const credentialCheck>(s.users))));
  app.Post("/signout", served({}, usersession::signout(session)));
  app.Post("/register", served({.visitor = Visitor::Refused,
                                .administrator = handler::Administrator::WhenFormAsks(creation::kIsAdminKey)},
                               creation::Register(h.creation)));

  // Explore pages.
  contextGroup explore(app.NewGroup("/explore"));
  explore.HandlerGet("/", defaultRedirect("projects"));
  explore.HandlerGet("/projects", served({}, list::ProjectsGet(h.list)));
  explore.HandlerGet("/users", served({}, list::UsersGet(h.list)));
  explore.HandlerGet("/groups", served({}, list::GroupsGet(h.list)));
  // Absolute: a relative "projects" would resolve against deeper paths and
  // never reach the list.
  explore.HandlerGet("/*", defaultRedirect("/explore/projects"));

  // System settings.
  app.Get("/settings", display::SystemSettingsGet);  // plain, as /about
  app.Put("/settings",
          served({.administrator = handler::Administrator::Always()}, update::SystemSettingsPut(h.update)));

  // Project creation.
  app.Get("/projects/new", served({.visitor = Visitor::Refused}, display::CreateProjectGet));
  app.Post("/projects/save", served({.inputFirst = &creation::ProjectVisibilityGiven, .visitor = Visitor::Refused},
                                    creation::ProjectPost(h.creation)));
  app.SetBodyLimit("POST", "/projects/save", kFileBodyLimit);
}

void registerProjectRoutes(router::Router& app, const handlerStores& h, const loadingSteps& load) {
  contextGroup project(app.NewGroup("/:container/:project"));
  // A declared route below the project, with the loading steps that attach
  // what it needs: derived from `needs`, or given, when they load more or
  // load otherwise, and then checked to attach what it needs.
  using registrar = void (contextGroup::*)(std::string_view, http::Handler) const;
  auto add = [&](registrar method, const contextGroup& g, std::string_view path, handler::Route route,
                 handler::Body body, std::optional<loading> given) {
    loading steps = given ? std::move(*given) : load.For(route.needs);
    if (!handler::Includes(steps.attaches, route.needs)) {
      throw std::logic_error(
          fmt::format("The route {}{} needs records its loading steps do not attach.", g.Prefix(), path));
    }
    (g.*method)(path, load.Below(Serve(route, std::move(body)), std::move(steps.steps)));
  };
  // The declaration of one method: get, post, put, del and patch below.
  auto method = [&](auto handle) {
    return [&add, handle](const contextGroup& g, std::string_view path, handler::Route route, handler::Body body,
                          std::optional<loading> given = std::nullopt) {
      add(handle, g, path, route, std::move(body), std::move(given));
    };
  };
  auto get = method(&contextGroup::HandlerGet);
  auto post = method(&contextGroup::HandlerPost);
  auto put = method(&contextGroup::HandlerPut);
  auto del = method(&contextGroup::HandlerDelete);
  auto patch = method(&contextGroup::HandlerPatch);
  // A redirect below a project that exists.
  auto redirect = [&](const contextGroup& g, std::string_view path, std::string_view to) {
    g.HandlerGet(path, load.Below(defaultRedirect(std::string(to))));
  };
  const Records pr = Records::Project;

  // The project.
  redirect(project, "/", "dashboard");
  contextGroup dashboard = project.NewGroup("/dashboard");
  get(dashboard, "/", {.needs = pr, .may = &Permissions::DisplayProject}, display::DashboardGet(h.display));
  dashboard.Heavy("GET", "/");
  get(project, "/versions", {.needs = pr, .may = &Permissions::DisplayProject}, json::ProjectVariantsGet);
  post(project, "/versions", {.needs = pr, .may = &Permissions::EditProject}, json::ProjectVariantsPost(h.json));
  get(project, "/labels", {.needs = pr, .may = &Permissions::DisplayProject}, json::ProjectLabelsGet);
  post(project, "/labels", {.needs = pr, .may = &Permissions::EditCase}, json::ProjectLabelsPost(h.json));
  get(project, "/roles", {.needs = pr, .may = &Permissions::DisplayProject}, json::ProjectRolesGet);

  // Settings: the owner need not hold EditProject.
  const handler::Route settings{.needs = pr, .may = &Permissions::EditProject, .owner = handler::Owner::Admitted};
  get(project, "/settings/project", settings, display::GetSettingsProjects);
  get(project, "/settings/project/async/nav", settings, display::GetAsyncSettingsProjectsNav);
  get(project, "/settings/project/async/tab", settings, display::GetAsyncSettingsProjectsTab);
  post(project, "/settings/project", settings, update::ProjectPost(h.update));
  project.BodyLimit("POST", "/settings/project", kFileBodyLimit);
  del(project, "/settings/project", {.needs = pr, .may = &Permissions::DeleteProject},
      deletion::ProjectDelete(h.deletion));
  post(project, "/settings/project/export", {.needs = pr, .may = &Permissions::DisplayProject},
       projectexport::ProjectJson(h.projectexport));
  project.Heavy("POST", "/settings/project/export");
  get(project, "/settings/permission", settings, display::GetSettingsPermissions);
  get(project, "/settings/permission/async/nav", settings, display::GetAsyncSettingsPermissionsNav);
  get(project, "/settings/permission/async/tab", settings, display::GetAsyncSettingsPermissionsTab);
  put(project, "/settings/permission/roles", {.needs = pr, .may = &Permissions::EditPermissions},
      update::ProjectRolesPut(h.update));
  del(project, "/settings/permission/roles/delete", {.needs = pr, .may = &Permissions::EditPermissions},
      deletion::ProjectRoleDelete(h.deletion));

  // Members.
  contextGroup members = project.NewGroup("/members");
  get(members, "/", {.needs = pr, .may = &Permissions::DisplayProject}, list::MembersGet(h.list));
  contextGroup membersMembers = members.NewGroup("/members");
  get(membersMembers, "/", {.needs = pr, .may = &Permissions::DisplayProject},
      list::MembersGet(h.list));  // as for P/members/
  put(members, "/add", {.needs = pr, .may = &Permissions::EditMembers}, creation::MemberPut(h.creation));
  del(members, "/remove", {.needs = pr, .may = &Permissions::EditMembers}, deletion::MemberDelete(h.deletion));
  patch(members, "/update", {.needs = pr, .may = &Permissions::EditPermissions}, update::MemberUpdate(h.update));
  put(project, "/comment", {.needs = pr, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject},
      update::CommentPut(h.update));

  // Test cases.
  const Records tc = Records::Case;
  contextGroup cases = project.NewGroup("/testcases");
  get(cases, "/", {.needs = pr, .may = &Permissions::DisplayProject}, list::CasesGet(h.list));
  get(cases, "/new", {.needs = pr, .may = &Permissions::CreateCase}, display::CreateCaseGet);
  redirect(cases, "/save", "../");
  post(cases, "/save", {.needs = pr, .may = &Permissions::CreateCase}, creation::CasePost(h.creation));
  get(cases, "/json", {.needs = pr, .may = &Permissions::DisplayProject}, json::CasesGet(h.json));
  cases.Heavy("GET", "/");
  cases.Heavy("GET", "/json");
  get(cases, "/print", {.needs = pr, .may = &Permissions::DisplayProject}, printing::CasesListGet(h.printing));
  cases.Heavy("GET", "/print");
  contextGroup testcase = cases.NewGroup("/:testcase");
  get(testcase, "/", {.needs = tc, .may = &Permissions::DisplayProject}, display::ShowCaseGet(h.display));
  put(testcase, "/", {.needs = tc, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject},
      creation::CaseCommentPut(h.creation));
  del(testcase, "", {.needs = tc, .may = &Permissions::DeleteCase},
      deletion::CaseDelete(h.deletion));  // answers on the slash form
  get(testcase, "/edit", {.needs = tc, .may = &Permissions::EditCase}, display::EditCaseGet);
  get(testcase, "/history", {.needs = tc, .may = &Permissions::DisplayProject}, display::HistoryCaseGet);
  get(testcase, "/json", {.needs = tc, .may = &Permissions::DisplayProject}, json::CaseGet);
  get(testcase, "/print", {.needs = tc, .may = &Permissions::DisplayProject}, printing::CaseGet(h.printing));
  post(testcase, "/duplicate", {.needs = tc, .may = &Permissions::DuplicateCase}, duplication::CasePost(h.duplication));
  put(testcase, "/update", {.needs = tc, .may = &Permissions::EditCase}, update::CasePut(h.update), load.EditOfCase());
  put(testcase, "/tester", {.needs = tc, .may = &Permissions::AssignCase}, assignment::CasePut(h.assignment));
  get(testcase, "/execute", {.needs = tc, .may = &Permissions::Execute}, execution::CaseStartPageGet());
  post(testcase, "/execute", {.needs = tc, .may = &Permissions::Execute}, execution::CaseExecutionPost(h.execution),
       load.RunOfCase());
  // The file belongs to the project; the case is loaded, so that a file is
  // taken for a case that exists, but not asked for.
  post(testcase, "/execute/upload", {.needs = pr, .may = &Permissions::Execute}, execution::Upload(), load.For(tc));
  testcase.BodyLimit("POST", "/execute/upload", kFileBodyLimit);
  get(testcase, "/labels", {.needs = tc, .may = &Permissions::DisplayProject}, json::CaseLabelsGet);
  post(testcase, "/labels", {.needs = tc, .may = &Permissions::EditCase}, json::CaseLabelsPost(h.json));

  // Test sequences.
  const Records ts = Records::Sequence;
  contextGroup sequences = project.NewGroup("/testsequences");
  get(sequences, "/", {.needs = pr, .may = &Permissions::DisplayProject}, list::SequencesGet(h.list));
  get(sequences, "/new", {.needs = pr, .may = &Permissions::CreateSequence}, display::CreateSequenceGet(h.display));
  redirect(sequences, "/save", "../");
  post(sequences, "/save", {.needs = pr, .may = &Permissions::CreateSequence}, creation::SequencePost(h.creation));
  get(sequences, "/json", {.needs = pr, .may = &Permissions::DisplayProject}, json::SequencesGet(h.json));
  sequences.Heavy("GET", "/");
  sequences.Heavy("GET", "/json");
  get(sequences, "/info", {.needs = pr, .may = &Permissions::DisplayProject}, json::SequenceInfoGet(h.json));
  get(sequences, "/print", {.needs = pr, .may = &Permissions::DisplayProject}, printing::SequencesListGet(h.printing));
  sequences.Heavy("GET", "/print");
  contextGroup testsequence = sequences.NewGroup("/:testsequence");
  get(testsequence, "/", {.needs = ts, .may = &Permissions::DisplayProject}, display::ShowSequenceGet(h.display));
  put(testsequence, "/", {.needs = ts, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject},
      creation::SequenceCommentPut(h.creation));
  del(testsequence, "", {.needs = ts, .may = &Permissions::DeleteSequence},
      deletion::SequenceDelete(h.deletion));  // answers on the slash form
  get(testsequence, "/edit", {.needs = ts, .may = &Permissions::EditSequence}, display::EditSequenceGet(h.display));
  get(testsequence, "/history", {.needs = ts, .may = &Permissions::DisplayProject}, display::HistorySequenceGet);
  get(testsequence, "/json", {.needs = ts, .may = &Permissions::DisplayProject}, json::SequenceGet);
  get(testsequence, "/print", {.needs = ts, .may = &Permissions::DisplayProject}, printing::SequenceGet(h.printing));
  put(testsequence, "/update", {.needs = ts, .may = &Permissions::EditSequence}, update::SequencePut(h.update),
      load.EditOfSequence());
  put(testsequence, "/tester", {.needs = ts, .may = &Permissions::AssignSequence},
      assignment::SequencePut(h.assignment));
  get(testsequence, "/execute", {.needs = ts, .may = &Permissions::Execute},
      execution::SequenceStartPageGet(h.execution));
  post(testsequence, "/execute", {.needs = ts, .may = &Permissions::Execute},
       execution::SequenceExecutionPost(h.execution), load.RunOfSequence());
  get(testsequence, "/labels", {.needs = ts, .may = &Permissions::DisplayProject}, json::SequenceLabelsGet);
  post(testsequence, "/labels", {.needs = ts, .may = &Permissions::EditSequence}, json::SequenceLabelsPost(h.json));

  // Protocols.
  contextGroup protocols = project.NewGroup("/protocols");
  get(protocols, "/", {.needs = pr, .may = &Permissions::DisplayProject}, list::ProtocolsGet(h.list));
  get(protocols, "/print", {.needs = pr, .may = &Permissions::DisplayProject}, printing::ProtocolsListGet(h.printing));
  protocols.Heavy("GET", "/print");
  get(protocols, "/testcases/", {.needs = pr, .may = &Permissions::DisplayProject}, json::CasesProtocolsGet(h.json));
  get(protocols, "/testsequences/", {.needs = pr, .may = &Permissions::DisplayProject},
      json::SequencesProtocolsGet(h.json));
  get(protocols, "/testcases/print", {.needs = pr, .may = &Permissions::DisplayProject}, printing::CaseProtocolsGet);
  get(protocols, "/testsequences/print", {.needs = pr, .may = &Permissions::DisplayProject},
      printing::SequenceProtocolsGet);
  get(protocols, "/testcases/:testcase", {.needs = tc, .may = &Permissions::DisplayProject},
      json::CaseProtocolsGet(h.json));
  get(protocols, "/testsequences/:testsequence", {.needs = ts, .may = &Permissions::DisplayProject},
      json::SequenceProtocolsGet(h.json));
  get(protocols, "/testcases/:testcase/:protocol",
      {.needs = Records::CaseProtocol, .may = &Permissions::DisplayProject}, display::CaseProtocolsGet);
  get(protocols, "/testsequences/:testsequence/:protocol",
      {.needs = Records::SequenceProtocol, .may = &Permissions::DisplayProject},
      display::SequenceProtocolsGet(h.display));
  // The PDFs choose their protocol by the form's values, not by the path.
  post(protocols, "/testcases/:testcase/:protocol/pdf", {.needs = tc, .may = &Permissions::DisplayProject},
       printing::ProtocolCasePdf(h.printing));
  post(protocols, "/testsequences/:testsequence/:protocol/pdf", {.needs = ts, .may = &Permissions::DisplayProject},
       printing::ProtocolSequencePdf(h.printing));
  for (const char* list :
       {"/", "/testcases/", "/testsequences/", "/testcases/:testcase", "/testsequences/:testsequence"}) {
    protocols.Heavy("GET", list);
  }
  protocols.Heavy("POST", "/testcases/:testcase/:protocol/pdf");
  protocols.Heavy("POST", "/testsequences/:testsequence/:protocol/pdf");
}

void registerLaterGlobalRoutes(router::Router& app, const handlerStores& h) {
  // Groups.
  app.Get("/groups/new", served({}, display::ShowGroupGet(h.display)));
  app.Post("/groups/save", served({.visitor = Visitor::Refused}, creation::GroupPost(h.creation)));

  // Task lists: a visitor is sent to sign in (400 "No signed-in user").
  const handler::Route tasks{.visitor = Visitor::Refused, .visitorAnswer = &task::NoSignedInUserForList};
  app.Get("/dashboard/tasks/opened", served(tasks, task::GetTask(h.task, true)));
  app.Get("/dashboard/tasks/closed", served(tasks, task::GetTask(h.task, false)));
  app.Put(
      "/dashboard/tasks/opened",
      served({.visitor = Visitor::Refused, .visitorAnswer = &task::NoSignedInUserForUpdate}, task::ItemPut(h.task)));
  app.Get("/dashboard/tasks/opened/async", served(tasks, task::GetAsyncTaskTab(h.task, true)));
  app.Get("/dashboard/tasks/closed/async", served(tasks, task::GetAsyncTaskTab(h.task, false)));

  // Markdown and sanitising.
  // Plain handlers: open to anyone, and a text too long is answered 413
  // with a short text, no error page.
  app.Post("/markdown", display::ParseMarkdown);
  app.Post("/sanitize", display::Sanitize);
}

}  // namespace

void registerRoutes(router::Router& app, const storeValues& stores,
                    const std::shared_ptr<const sessionHandler>& session,
                    std::shared_ptr<const domain::id::ReservedNames> reserved) {
  app.SetDefaultBodyLimit(kBodyLimit);
  const handlerStores handlers = newHandlerStores(stores, std::move(reserved));
  registerGlobalRoutes(app, stores, handlers, session);
  registerProjectRoutes(app, handlers, newLoadingSteps(stores));
  registerLaterGlobalRoutes(app, handlers);
}

}  // namespace vnx::web::routing
