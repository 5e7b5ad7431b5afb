/*
 * Builds the column name in two passes: the first places the underscores and keeps the case,
 * because its rules look back at the letters already written, and the second lowers everything.
 */
#include "platform/orm/snake_case.h"

namespace vnx::platform::orm {

namespace {
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

std::string SnakeCase(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (IsUpper(c)) {
      if (i > 0 && !out.empty() && !IsUpper(out.back())) out.push_back('_');
    } else if (i >= 2 && out.size() >= 2 && IsUpper(out[out.size() - 1]) && IsUpper(out[out.size() - 2])) {
      // For "SUTVersion", at 'e' the output is "SUTV"; the "_" goes before the V, giving "SUT_V".
      out.insert(out.end() - 1, '_');
    }
    out.push_back(c);
  }
  for (char& c : out) {
    if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vnx::platform::orm
