#include "web/handler/page_tree.h"

#include <fmt/format.h>

#include "config/product.h"
#include "platform/base/result.h"
#include "platform/base/strconv.h"
#include "platform/template/template.h"
#include "web/errors/errors.h"
#include "web/slugs/slugs.h"
#include "web/util/markdown.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
namespace tmpl = platform::tmpl;

namespace {

base::Result<tmpl::Value> printMarkdown(tmpl::Args args) {
  if (args.size() != 1) return base::Errorf("printMarkdown takes one text, not {} arguments", args.size());
  const tmpl::Value& text = args[0];
  if (text.IsNull()) return tmpl::Value::Trusted("");
  if (text.GetKind() != tmpl::Value::Kind::kString) {
    return base::Errorf("printMarkdown takes a text, not a {}", text.KindName());
  }
  return tmpl::Value::TrustedShared(util::SharedMarkdown(text.AsString()));
}

// The lists show a few lines of each description, and render no more of it
// than that: a long one costs them as little as a short one.
base::Result<tmpl::Value> printMarkdownExcerpt(tmpl::Args args) {
  if (args.size() != 1) return base::Errorf("printMarkdownExcerpt takes one text, not {} arguments", args.size());
  const tmpl::Value& text = args[0];
  if (text.IsNull()) return tmpl::Value::Trusted("");
  if (text.GetKind() != tmpl::Value::Kind::kString) {
    return base::Errorf("printMarkdownExcerpt takes a text, not a {}", text.KindName());
  }
  return tmpl::Value::TrustedShared(util::SharedMarkdownExcerpt(text.AsString()));
}

// A name as one segment of a URL path: every byte but the unreserved ASCII
// ones percent-encoded, so "/", "?", "#" and "%" in a name can never end the
// segment, start a query or break the escape, and the router decodes it
// back to the name.
base::Result<tmpl::Value> pathSegment(tmpl::Args args) {
  if (args.size() != 1) return base::Errorf("pathSegment takes one name, not {} arguments", args.size());
  if (args[0].GetKind() != tmpl::Value::Kind::kString) {
    return base::Errorf("pathSegment takes a name, not a {}", args[0].KindName());
  }
  return tmpl::Value(slugs::URLEncode(args[0].AsString()));
}

// A stored file path ("data/projects/Rate 50% ok/projectimage/x.png") as
// the path of a link: each of its segments through the same escape as
// pathSegment, the "/" between them kept. Project folders are named after
// the project, so a name reaches such a path too.
base::Result<tmpl::Value> filePath(tmpl::Args args) {
  if (args.size() != 1) return base::Errorf("filePath takes one path, not {} arguments", args.size());
  if (args[0].GetKind() != tmpl::Value::Kind::kString) {
    return base::Errorf("filePath takes a path, not a {}", args[0].KindName());
  }
  return tmpl::Value(slugs::URLEncodePath(args[0].AsString()));
}

base::Result<tmpl::Value> provideTimeago(tmpl::Args args) {
  if (args.size() != 1) return base::Errorf("provideTimeago takes one point in time, not {} arguments", args.size());
  if (args[0].GetKind() != tmpl::Value::Kind::kTime) {
    return base::Errorf("provideTimeago takes a point in time, not a {}", args[0].KindName());
  }
  return tmpl::Value(Timeago(args[0].AsTime()));
}

errors::HandlerErrorConstructor PrintError(std::string_view name, const base::Error& cause, const http::Request& r,
                                           std::source_location where) {
  std::string message = fmt::format(
      "We are sorry, but we were unable to build the page you wanted to see. This is most likely a bug. Please "
      "contact us via our <a href=\"{}\">issue tracker</a>.",
      http::HTMLEscape(config::kIssueTrackerURL));
  return errors::ConstructStd(http::kStatusInternalServerError, kPrintErrorTitle, message, &r)
      .WithLogf("Unable to print template {}.", base::Quote(name))
      .WithStackTrace(2, where)
      .WithCause(cause);
}

// Renders the entry into a buffer of its own, so nothing of a failed page is kept.
base::Result<std::string> Render(const context::Context& data, const templates::LoadedTemplate& tree,
                                 std::string_view entry) {
  // A tree whose files could not be put together is a page that cannot be
  // printed, like one whose execution fails.
  if (const base::Error* failure = tree.Failure()) return *failure;
  tmpl::Set set = tree.Get();
  return set.Execute(entry, data.Data());
}

templates::LoadedTemplate Frame(const templates::Names& frame, const templates::Names& content) {
  return GetBaseTree().Append(frame).Append({"modal/sign-in"}).Append(content);
}

}  // namespace

std::string Timeago(const base::Time& t) {
  const base::Time utc = t.UTC();
  // Lists write one for every row: RFC3339 writes the same date and time
  // without reading a layout, for the years of four digits; its fraction
  // and zone are left out.
  if (const int year = utc.Year(); year >= 0 && year <= 9999) {
    std::string out = utc.RFC3339();
    out.resize(19);
    return out += "+0000";
  }
  return utc.Format("2006-01-02T15:04:05") + "+0000";
}

const tmpl::FuncMap& DefaultFuncs() {
  static const tmpl::FuncMap funcs = {
      {"printMarkdown", printMarkdown},
      {"printMarkdownExcerpt", printMarkdownExcerpt},
      {"provideTimeago", provideTimeago},
      {"pathSegment", pathSegment},
      {"filePath", filePath},
  };
  return funcs;
}

templates::LoadedTemplate GetBaseTree() { return templates::Load({}).Funcs(DefaultFuncs()); }

templates::LoadedTemplate GetNoSideBarTree() {
  return Frame({"static/header", "static/navbar", "static/footer"}, {"static/content-no-sidebar"});
}

templates::LoadedTemplate GetSideBarTree() {
  return Frame({"static/header", "static/navbar", "static/footer"}, {"static/content-sidebar", "explore/menu-explore"});
}

templates::LoadedTemplate GetPrintTree() {
  return GetBaseTree()
      .Append({"static/header-print", "static/navbar-print", "static/footer-print"})
      .Append({"static/content-print"});
}

void PrintTmpl(const context::Context& data, const templates::LoadedTemplate& tmpl, http::ResponseWriter& w,
               const http::Request& r, std::source_location where) {
  const std::string entry = tmpl.Failure() != nullptr ? std::string() : tmpl.Get().Name();
  PrintTmpl(data, tmpl, entry, w, r, where);
}

void PrintTmpl(const context::Context& data, const templates::LoadedTemplate& tree, std::string_view entry,
               http::ResponseWriter& w, const http::Request& r, std::source_location where) {
  base::Result<std::string> page = Render(data, tree, entry);
  if (!page.Ok()) {
    PrintError(entry, page.Err(), r, where).Respond(w);
    return;
  }
  if (!w.Header().Has("Content-Type")) w.Header().Set("Content-Type", "text/html; charset=utf-8");
  if (w.Body().empty()) {
    w.MutableBody() = std::move(*page);
  } else {
    w.Write(*page);
  }
}

void PrintTmpl(const context::Context& data, const templates::LoadedTemplate& tree, std::string_view entry,
               std::string& out, const http::Request& r, std::source_location where) {
  base::Result<std::string> page = Render(data, tree, entry);
  if (!page.Ok()) {
    errors::HandlerError answer = PrintError(entry, page.Err(), r, where).Finish();
    errors::Log(answer);
    out.append(answer.Body());
    return;
  }
  out.append(*page);
}

}  // namespace vnx::web::handler
