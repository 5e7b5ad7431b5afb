// The application route table. Every route is registered here with its
// method, path, loading steps and handler. A handler is built from its
// family's store record (newHandlerStores below); the declaration of each
// handler names the fields of the record it reads.
//
// The order of registration does not decide which route a request meets:
// the router matches by the path alone, a fixed segment before a parameter
// at the same place wherever either was registered (platform/router). The
// routes are grouped as the pages are.

#include <cstddef>
#include <utility>
#include <vector>

#include "web/handler/assignment/assignment.h"
#include "web/handler/creation/case.h"
#include "web/handler/creation/group.h"
#include "web/handler/creation/member.h"
#include "web/handler/creation/comment.h"
#include "web/handler/creation/project.h"
#include "web/handler/creation/register.h"
#include "web/handler/creation/sequence.h"
#include "web/handler/deletion/member.h"
#include "web/handler/display/case_pages.h"
#include "web/handler/display/dashboard.h"
#include "web/handler/display/display.h"
#include "web/handler/display/protocol_pages.h"
#include "web/handler/display/sequence_pages.h"
#include "web/handler/display/settings.h"
#include "web/handler/deletion/project.h"
#include "web/handler/deletion/test.h"
#include "web/handler/duplication/case.h"
#include "web/handler/execution/case_execution.h"
#include "web/handler/execution/sequence_execution.h"
#include "web/handler/execution/upload.h"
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
#include "web/handler/update/member.h"
#include "web/handler/update/project.h"
#include "web/handler/update/roles.h"
#include "web/handler/update/comment.h"
#include "web/handler/update/sequence.h"
#include "web/handler/update/system_settings.h"
#include "web/handler/usersession/usersession.h"
#include "web/middleware/middleware.h"
#include "web/routing/context_group.h"
#include "web/routing/handlers.h"
#include "web/routing/routing.h"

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
namespace deletion = vnx::web::handler::deletion;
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

// The loading steps, each bound to its store.
struct loadingSteps {
  router::Chain project;  // Container, then Project
  router::Middleware testcase;
  router::Middleware testsequence;
  // The test of an execution's page: by the row the run began on.
  router::Middleware runTestcase;
  router::Middleware runTestsequence;
  router::Middleware caseProtocol;
  router::Middleware sequenceProtocol;

  // The route's chain: the project chain, the further steps, the handler.
  http::Handler Below(http::Handler h, std::vector<router::Middleware> adds = {}) const {
    router::Chain c = project;
    for (auto& step : adds) c = c.Append(std::move(step));
    return c.Then(std::move(h));
  }
};

loadingSteps newLoadingSteps(const storeValues& s) {
  return loadingSteps{
      .project = router::Chain({middleware::Container(s.users, s.groups), middleware::Project(s.projects)}),
      .testcase = middleware::Testcase(s.cases),
      .testsequence = middleware::TestSequence(s.sequences),
      .runTestcase = middleware::RunTestcase(s.cases, s.cases),
      .runTestsequence = middleware::RunTestSequence(s.sequences, s.sequences),
      .caseProtocol = middleware::CaseProtocol(s.protocols),
      .sequenceProtocol = middleware::SequenceProtocol(s.protocols),
  };
}

// The dependency records of the handler families, each field a store value
// under the narrow view the family reads it through.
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
               .projects = s.projects},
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
      .task = {.taskListGetter = s.tasks, .taskListAdder = s.tasks},
  };
}

void registerGlobalRoutes(router::Router& app, const storeValues& s, const handlerStores& h,
                          const std::shared_ptr<const sessionHandler>& session) {
  // About.
  app.Get("/about", display::AboutGet);  // no check, no failure: a plain handler

  // Accounts.
  app.Get("/register", display::RegisterUserGet);  // plain, as /about
  // Each asks the session store itself whether it may go on (usersession.h).
  app.Post("/signin", Serve({.needs = Records::None},
                            usersession::signin(session, std::make_shared<const credentialCheck>(s.users))));
  app.Post("/signout", Serve({.needs = Records::None}, usersession::signout(session)));
  // Refuses anybody but an administrator itself when the form asks for one.
  app.Post("/register", Serve({.needs = Records::None, .visitor = Visitor::Refused}, creation::Register(h.creation)));

  // Explore pages.
  contextGroup explore(app.NewGroup("/explore"));
  explore.HandlerGet("/", defaultRedirect("projects"));
  explore.HandlerGet("/projects", Serve({.needs = Records::None}, list::ProjectsGet(h.list)));
  explore.HandlerGet("/users", Serve({.needs = Records::None}, list::UsersGet(h.list)));
  explore.HandlerGet("/groups", Serve({.needs = Records::None}, list::GroupsGet(h.list)));
  // Absolute: a relative "projects" would resolve against deeper paths and
  // never reach the list.
  explore.HandlerGet("/*", defaultRedirect("/explore/projects"));

  // System settings.
  app.Get("/settings", display::SystemSettingsGet);  // plain, as /about
  app.Put("/settings", Serve({.needs = Records::None, .visitor = Visitor::Refused},
                             update::SystemSettingsPut(h.update)));  // checks the administrator itself

  // Project creation.
  app.Get("/projects/new", Serve({.needs = Records::None, .visitor = Visitor::Refused}, display::CreateProjectGet));
  // Refuses a visitor itself, after checking the visibility.
  app.Post("/projects/save", Serve({.needs = Records::None}, creation::ProjectPost(h.creation)));
  app.SetBodyLimit("POST", "/projects/save", kFileBodyLimit);
}

void registerProjectRoutes(router::Router& app, const handlerStores& h, const loadingSteps& load) {
  contextGroup project(app.NewGroup("/:container/:project"));
  auto get = [&](const contextGroup& g, std::string_view path, http::Handler h,
                 std::vector<router::Middleware> adds = {}) {
    g.HandlerGet(path, load.Below(std::move(h), std::move(adds)));
  };
  auto post = [&](const contextGroup& g, std::string_view path, http::Handler h,
                  std::vector<router::Middleware> adds = {}) {
    g.HandlerPost(path, load.Below(std::move(h), std::move(adds)));
  };
  auto put = [&](const contextGroup& g, std::string_view path, http::Handler h,
                 std::vector<router::Middleware> adds = {}) {
    g.HandlerPut(path, load.Below(std::move(h), std::move(adds)));
  };
  auto del = [&](const contextGroup& g, std::string_view path, http::Handler h,
                 std::vector<router::Middleware> adds = {}) {
    g.HandlerDelete(path, load.Below(std::move(h), std::move(adds)));
  };
  auto patch = [&](const contextGroup& g, std::string_view path, http::Handler h,
                   std::vector<router::Middleware> adds = {}) {
    g.HandlerPatch(path, load.Below(std::move(h), std::move(adds)));
  };

  // The project.
  get(project, "/", defaultRedirect("dashboard"));
  contextGroup dashboard = project.NewGroup("/dashboard");
  get(dashboard, "/",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, display::DashboardGet(h.display)));
  dashboard.Heavy("GET", "/");
  get(project, "/versions",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::ProjectVariantsGet));
  post(project, "/versions",
       Serve({.needs = Records::Project, .may = &Permissions::EditProject}, json::ProjectVariantsPost(h.json)));
  get(project, "/labels",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::ProjectLabelsGet));
  post(project, "/labels",
       Serve({.needs = Records::Project, .visitor = Visitor::Refused, .may = &Permissions::EditCase},
             json::ProjectLabelsPost(h.json)));
  get(project, "/roles",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::ProjectRolesGet));

  // Settings.
  // The settings pages let the owner in without EditProject: each checks
  // the container name (500, empty body) and owner-or-EditProject (403)
  // itself, after the project.
  get(project, "/settings/project", Serve({.needs = Records::Project}, display::GetSettingsProjects));
  get(project, "/settings/project/async/nav", Serve({.needs = Records::Project}, display::GetAsyncSettingsProjectsNav));
  get(project, "/settings/project/async/tab", Serve({.needs = Records::Project}, display::GetAsyncSettingsProjectsTab));
  post(project, "/settings/project",
       Serve({.needs = Records::Project}, update::ProjectPost(h.update)));  // checks the owner or EditProject itself
  project.BodyLimit("POST", "/settings/project", kFileBodyLimit);
  del(project, "/settings/project",
      Serve({.needs = Records::Project, .may = &Permissions::DeleteProject}, deletion::ProjectDelete(h.deletion)));
  post(project, "/settings/project/export",
       Serve({.needs = Records::Project, .may = &Permissions::DisplayProject},
             projectexport::ProjectJson(h.projectexport)));
  project.Heavy("POST", "/settings/project/export");
  get(project, "/settings/permission",
      Serve({.needs = Records::Project}, display::GetSettingsPermissions));  // owner or EditProject: itself
  get(project, "/settings/permission/async/nav",
      Serve({.needs = Records::Project}, display::GetAsyncSettingsPermissionsNav));  // owner or EditProject: itself
  get(project, "/settings/permission/async/tab",
      Serve({.needs = Records::Project}, display::GetAsyncSettingsPermissionsTab));  // owner or EditProject: itself
  put(project, "/settings/permission/roles",
      Serve({.needs = Records::Project, .may = &Permissions::EditPermissions}, update::ProjectRolesPut(h.update)));
  del(project, "/settings/permission/roles/delete",
      Serve({.needs = Records::Project, .may = &Permissions::EditPermissions},
            deletion::ProjectRoleDelete(h.deletion)));

  // Members.
  contextGroup members = project.NewGroup("/members");
  get(members, "/", Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, list::MembersGet(h.list)));
  contextGroup membersMembers = members.NewGroup("/members");
  get(membersMembers, "/",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject},
            list::MembersGet(h.list)));  // as for P/members/
  put(members, "/add",
      Serve({.needs = Records::Project, .visitor = Visitor::Refused, .may = &Permissions::EditMembers},
            creation::MemberPut(h.creation)));
  del(members, "/remove",
      Serve({.needs = Records::Project, .visitor = Visitor::Refused, .may = &Permissions::EditMembers},
            deletion::MemberDelete(h.deletion)));
  patch(members, "/update",
        Serve({.needs = Records::Project, .visitor = Visitor::Refused, .may = &Permissions::EditPermissions},
              update::MemberUpdate(h.update)));
  put(project, "/comment",
      Serve({.needs = Records::Project, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject},
            update::CommentPut(h.update)));

  // Test cases.
  contextGroup cases = project.NewGroup("/testcases");
  get(cases, "/", Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, list::CasesGet(h.list)));
  get(cases, "/new", Serve({.needs = Records::Project, .may = &Permissions::CreateCase}, display::CreateCaseGet));
  get(cases, "/save", defaultRedirect("../"));
  post(cases, "/save",
       Serve({.needs = Records::Project, .may = &Permissions::CreateCase}, creation::CasePost(h.creation)));
  get(cases, "/json", Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::CasesGet(h.json)));
  cases.Heavy("GET", "/");
  cases.Heavy("GET", "/json");
  get(cases, "/print",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, printing::CasesListGet(h.printing)));
  cases.Heavy("GET", "/print");
  contextGroup testcase = cases.NewGroup("/:testcase");
  const std::vector<router::Middleware> tc{load.testcase};
  get(testcase, "/",
      Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, display::ShowCaseGet(h.display)), tc);
  put(testcase, "/",
      Serve({.needs = Records::Case, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject},
            creation::CaseCommentPut(h.creation)),
      tc);
  del(testcase, "", Serve({.needs = Records::Case, .may = &Permissions::DeleteCase}, deletion::CaseDelete(h.deletion)),
      tc);  // answers on the slash form
  get(testcase, "/edit", Serve({.needs = Records::Case, .may = &Permissions::EditCase}, display::EditCaseGet), tc);
  get(testcase, "/history",
      Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, display::HistoryCaseGet), tc);
  get(testcase, "/json", Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, json::CaseGet), tc);
  get(testcase, "/print",
      Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, printing::CaseGet(h.printing)), tc);
  post(testcase, "/duplicate",
       Serve({.needs = Records::Case, .may = &Permissions::DuplicateCase}, duplication::CasePost(h.duplication)), tc);
  put(testcase, "/update", Serve({.needs = Records::Case, .may = &Permissions::EditCase}, update::CasePut(h.update)),
      tc);
  put(testcase, "/tester",
      Serve({.needs = Records::Case, .may = &Permissions::AssignCase}, assignment::CasePut(h.assignment)), tc);
  get(testcase, "/execute",
      Serve({.needs = Records::Case, .may = &Permissions::Execute}, execution::CaseStartPageGet()), tc);
  post(testcase, "/execute",
       Serve({.needs = Records::Case, .visitor = Visitor::Refused, .may = &Permissions::Execute},
             execution::CaseExecutionPost(h.execution)),
       {load.runTestcase});
  // The file belongs to the project; the case is not asked for.
  post(testcase, "/execute/upload",
       Serve({.needs = Records::Project, .may = &Permissions::Execute}, execution::Upload()), tc);
  testcase.BodyLimit("POST", "/execute/upload", kFileBodyLimit);
  get(testcase, "/labels", Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, json::CaseLabelsGet),
      tc);
  post(testcase, "/labels",
       Serve({.needs = Records::Case, .may = &Permissions::EditCase}, json::CaseLabelsPost(h.json)), tc);

  // Test sequences.
  contextGroup sequences = project.NewGroup("/testsequences");
  get(sequences, "/",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, list::SequencesGet(h.list)));
  get(sequences, "/new",
      Serve({.needs = Records::Project, .may = &Permissions::CreateSequence}, display::CreateSequenceGet(h.display)));
  get(sequences, "/save", defaultRedirect("../"));
  post(sequences, "/save",
       Serve({.needs = Records::Project, .may = &Permissions::CreateSequence}, creation::SequencePost(h.creation)));
  get(sequences, "/json",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::SequencesGet(h.json)));
  sequences.Heavy("GET", "/");
  sequences.Heavy("GET", "/json");
  get(sequences, "/info",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::SequenceInfoGet(h.json)));
  get(sequences, "/print",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, printing::SequencesListGet(h.printing)));
  sequences.Heavy("GET", "/print");
  contextGroup testsequence = sequences.NewGroup("/:testsequence");
  const std::vector<router::Middleware> ts{load.testsequence};
  get(testsequence, "/",
      Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject}, display::ShowSequenceGet(h.display)),
      ts);
  put(testsequence, "/",
      Serve({.needs = Records::Sequence, .visitor = Visitor::Refused, .may = &Permissions::DisplayProject},
            creation::SequenceCommentPut(h.creation)),
      ts);
  del(testsequence, "",
      Serve({.needs = Records::Sequence, .visitor = Visitor::Refused, .may = &Permissions::DeleteSequence},
            deletion::SequenceDelete(h.deletion)),
      ts);  // answers on the slash form
  get(testsequence, "/edit",
      Serve({.needs = Records::Sequence, .may = &Permissions::EditSequence}, display::EditSequenceGet(h.display)), ts);
  get(testsequence, "/history",
      Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject}, display::HistorySequenceGet), ts);
  get(testsequence, "/json",
      Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject}, json::SequenceGet), ts);
  get(testsequence, "/print",
      Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject}, printing::SequenceGet(h.printing)), ts);
  put(testsequence, "/update",
      Serve({.needs = Records::Sequence, .may = &Permissions::EditSequence}, update::SequencePut(h.update)), ts);
  put(testsequence, "/tester",
      Serve({.needs = Records::Sequence, .may = &Permissions::AssignSequence}, assignment::SequencePut(h.assignment)),
      ts);
  get(testsequence, "/execute",
      Serve({.needs = Records::Sequence, .may = &Permissions::Execute}, execution::SequenceStartPageGet(h.execution)),
      ts);
  post(testsequence, "/execute",
       Serve({.needs = Records::Sequence, .visitor = Visitor::Refused, .may = &Permissions::Execute},
             execution::SequenceExecutionPost(h.execution)),
       {load.runTestsequence});
  get(testsequence, "/labels",
      Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject}, json::SequenceLabelsGet), ts);
  post(testsequence, "/labels",
       Serve({.needs = Records::Sequence, .may = &Permissions::EditSequence}, json::SequenceLabelsPost(h.json)), ts);

  // Protocols.
  contextGroup protocols = project.NewGroup("/protocols");
  get(protocols, "/",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, list::ProtocolsGet(h.list)));
  get(protocols, "/print",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, printing::ProtocolsListGet(h.printing)));
  protocols.Heavy("GET", "/print");
  get(protocols, "/testcases/",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::CasesProtocolsGet(h.json)));
  get(protocols, "/testsequences/",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, json::SequencesProtocolsGet(h.json)));
  get(protocols, "/testcases/print",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, printing::CaseProtocolsGet));
  get(protocols, "/testsequences/print",
      Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, printing::SequenceProtocolsGet));
  get(protocols, "/testcases/:testcase",
      Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, json::CaseProtocolsGet(h.json)), tc);
  get(protocols, "/testsequences/:testsequence",
      Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject}, json::SequenceProtocolsGet(h.json)), ts);
  get(protocols, "/testcases/:testcase/:protocol",
      Serve({.needs = Records::CaseProtocol, .may = &Permissions::DisplayProject}, display::CaseProtocolsGet),
      {load.testcase, load.caseProtocol});
  get(protocols, "/testsequences/:testsequence/:protocol",
      Serve({.needs = Records::SequenceProtocol, .may = &Permissions::DisplayProject},
            display::SequenceProtocolsGet(h.display)),
      {load.testsequence, load.sequenceProtocol});
  post(protocols, "/testcases/:testcase/:protocol/pdf",
       Serve({.needs = Records::Case, .may = &Permissions::DisplayProject}, printing::ProtocolCasePdf(h.printing)), tc);
  post(protocols, "/testsequences/:testsequence/:protocol/pdf",
       Serve({.needs = Records::Sequence, .may = &Permissions::DisplayProject},
             printing::ProtocolSequencePdf(h.printing)),
       ts);
  for (const char* list :
       {"/", "/testcases/", "/testsequences/", "/testcases/:testcase", "/testsequences/:testsequence"}) {
    protocols.Heavy("GET", list);
  }
  protocols.Heavy("POST", "/testcases/:testcase/:protocol/pdf");
  protocols.Heavy("POST", "/testsequences/:testsequence/:protocol/pdf");
}

void registerLaterGlobalRoutes(router::Router& app, const handlerStores& h) {
  // Groups.
  app.Get("/groups/new", Serve({.needs = Records::None}, display::ShowGroupGet(h.display)));
  app.Post("/groups/save",
           Serve({.needs = Records::None, .visitor = Visitor::Refused}, creation::GroupPost(h.creation)));

  // Task lists. Each handler answers a visitor itself, 400 "No signed-in
  // user" rather than 403.
  app.Get("/dashboard/tasks/opened", Serve({.needs = Records::None}, task::GetTask(h.task, true)));
  app.Get("/dashboard/tasks/closed", Serve({.needs = Records::None}, task::GetTask(h.task, false)));
  app.Put("/dashboard/tasks/opened", Serve({.needs = Records::None}, task::ItemPut(h.task)));
  app.Get("/dashboard/tasks/opened/async", Serve({.needs = Records::None}, task::GetAsyncTaskTab(h.task, true)));
  app.Get("/dashboard/tasks/closed/async", Serve({.needs = Records::None}, task::GetAsyncTaskTab(h.task, false)));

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
