#pragma once

// A route table shaped like the application's, shared by the router's tests
// and its benchmark. Each route's handler writes "<METHOD> <pattern>".

#include <string>

#include "platform/router/router.h"

namespace vnx::platform::router::testing {

inline Handler Named(std::string method, std::string pattern) {
  std::string text = method + " " + pattern;
  return [text](ResponseWriter& w, Request&) { w.Write(text); };
}

// Registers about a hundred routes the way the application wires them:
// global routes, the explore group, then the project group and its groups.
inline int RegisterApplicationRoutes(Router& r) {
  int count = 0;
  auto add = [&](auto& target, const std::string& prefix, const char* method, const char* path) {
    target.Handle(method, path, Named(method, prefix + path));
    ++count;
  };
  std::string none;
  add(r, none, "GET", "/about");
  add(r, none, "GET", "/register");
  add(r, none, "POST", "/signin");
  add(r, none, "POST", "/signout");
  add(r, none, "POST", "/register");
  Group explore = r.NewGroup("/explore");
  for (const char* p : {"/", "/projects", "/users", "/groups", "/*"}) add(explore, explore.Prefix(), "GET", p);
  add(r, none, "GET", "/settings");
  add(r, none, "PUT", "/settings");
  add(r, none, "GET", "/projects/new");
  add(r, none, "POST", "/projects/save");

  Group project = r.NewGroup("/:container/:project");
  const std::string& P = project.Prefix();
  add(project, P, "GET", "/");
  add(project, P, "GET", "/dashboard/");
  for (const char* p : {"/versions", "/labels"}) {
    add(project, P, "GET", p);
    add(project, P, "POST", p);
  }
  add(project, P, "GET", "/roles");
  for (const char* p : {"/settings/project", "/settings/project/async/nav", "/settings/project/async/tab",
                        "/settings/permission", "/settings/permission/async/nav", "/settings/permission/async/tab"}) {
    add(project, P, "GET", p);
  }
  add(project, P, "POST", "/settings/project");
  add(project, P, "DELETE", "/settings/project");
  add(project, P, "POST", "/settings/project/export");
  add(project, P, "PUT", "/settings/permission/roles");
  add(project, P, "DELETE", "/settings/permission/roles/delete");
  Group members = project.NewGroup("/members");
  add(members, members.Prefix(), "GET", "/");
  add(members, members.Prefix(), "GET", "/members/");
  add(members, members.Prefix(), "PUT", "/add");
  add(members, members.Prefix(), "DELETE", "/remove");
  add(members, members.Prefix(), "PATCH", "/update");
  add(project, P, "PUT", "/comment");

  for (std::string kind : {"testcases", "testsequences"}) {
    Group list = project.NewGroup("/" + kind);
    const std::string& L = list.Prefix();
    add(list, L, "GET", "/");
    add(list, L, "GET", "/new");
    add(list, L, "GET", "/save");
    add(list, L, "POST", "/save");
    add(list, L, "GET", "/json");
    add(list, L, "GET", "/print");
    if (kind == "testsequences") add(list, L, "GET", "/info");
    Group item = list.NewGroup(kind == "testcases" ? "/:testcase" : "/:testsequence");
    const std::string& I = item.Prefix();
    add(item, I, "GET", "/");
    add(item, I, "PUT", "/");
    add(item, I, "DELETE", "");
    for (const char* p : {"/edit", "/history", "/json", "/print", "/execute", "/labels"}) add(item, I, "GET", p);
    for (const char* p : {"/execute", "/labels"}) add(item, I, "POST", p);
    for (const char* p : {"/update", "/tester"}) add(item, I, "PUT", p);
    if (kind == "testcases") {
      add(item, I, "POST", "/duplicate");
      add(item, I, "POST", "/execute/upload");
    }
  }

  Group protocols = project.NewGroup("/protocols");
  const std::string& Q = protocols.Prefix();
  for (const char* p : {"/", "/print", "/testcases/", "/testsequences/", "/testcases/print", "/testsequences/print",
                        "/testcases/:testcase", "/testsequences/:testsequence", "/testcases/:testcase/:protocol",
                        "/testsequences/:testsequence/:protocol"}) {
    add(protocols, Q, "GET", p);
  }
  add(protocols, Q, "POST", "/testcases/:testcase/:protocol/pdf");
  add(protocols, Q, "POST", "/testsequences/:testsequence/:protocol/pdf");

  add(r, none, "GET", "/groups/new");
  add(r, none, "POST", "/groups/save");
  add(r, none, "GET", "/dashboard/tasks/opened");
  add(r, none, "GET", "/dashboard/tasks/closed");
  add(r, none, "PUT", "/dashboard/tasks/opened");
  add(r, none, "GET", "/dashboard/tasks/opened/async");
  add(r, none, "GET", "/dashboard/tasks/closed/async");
  add(r, none, "POST", "/markdown");
  add(r, none, "POST", "/sanitize");
  return count;
}

}  // namespace vnx::platform::router::testing
