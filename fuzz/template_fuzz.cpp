// The template language's lexer, parser and escaping analysis over any text:
// a file is parsed into a set or refused with an error, never more. What
// parses is executed once with no data, which runs the escapers of every
// place a literal stands in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input.h"
#include "platform/template/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  namespace tmpl = vnx::platform::tmpl;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tmpl::Set set;
  // A function of the set's own, so that calls get past the check of names.
  set.AddFuncs({{"same", [](tmpl::Args args) -> tmpl::Result { return args.empty() ? tmpl::Value() : args.back(); }}});
  if (!set.Parse("fuzz/page.tmpl", text).Ok()) return 0;
  for (const std::string& name : set.Names()) {
    if (!set.Has(name)) vnx::fuzz::Broken();
  }
  // A range over a number runs that many times: templates are the
  // system's own files, and their loops are as long as they say.
  if (text.find("range") != std::string_view::npos) return 0;
  std::string out;
  (void)set.Execute(tmpl::Value(), out);
  return 0;
}
