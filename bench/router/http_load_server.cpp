// A small server for bench/http-load.sh: a static file below /static/ and a
// tiny dynamic route, on 127.0.0.1 at a free port that it prints.
//
//   http_load_server <static folder>

#include <cstdio>
#include <filesystem>

#include "platform/http/file_server.h"
#include "platform/http/server.h"
#include "platform/router/router.h"

int main(int argc, char** argv) {
  namespace http = vnx::platform::http;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <static folder>\n", argv[0]);
    return 2;
  }
  vnx::platform::router::Router router;
  router.Get("/static/*filepath", http::StripPrefixFileServer("/static/", std::filesystem::path(argv[1])));
  router.Get("/hello/:name/", [](http::ResponseWriter& w, http::Request& r) {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    w.Write("Hello, " + r.PathValue("name") + "!\n");
  });
  router.SetQuick("GET", "/static/*filepath");
  router.SetQuick("GET", "/hello/:name/");
  http::ServerOptions options;
  options.runsInline = [&router](const http::Request& r) { return router.IsQuick(r.Method(), r.Path()); };
  http::Server server(router.AsHandler(), options);
  if (auto r = server.Listen("127.0.0.1:0"); !r) {
    std::fprintf(stderr, "%s\n", r.Err().Message().c_str());
    return 1;
  }
  std::printf("%d\n", server.Port());
  std::fflush(stdout);
  server.Run();
}
