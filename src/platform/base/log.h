#pragma once

// The process-wide logger. Every entry goes to standard error as one write:
//
//   normal format: "YYYY/MM/DD HH:MM:SS message"            (local time)
//   debug format:  "YYYY/MM/DD HH:MM:SS /full/path/file.cpp:42: message"
//
// A message that ends with a newline does not get a second one. Every
// entry is one line: inside the message, line feeds, carriage returns and
// tabs are written as \n \r \t, the other control characters and the
// bytes of invalid UTF-8 as \xNN (\u0085, \u2028 and the like for the
// multi-byte ones), so that no text taken from a request can start a line
// that passes for an entry. LogFatal* writes its entry and ends the process
// with exit status 1. All functions are thread-safe.
//
//   LogPrint("Using '/srv/vnx' as base path.");
//   LogPrintf("Using '{}' as base path.", path);   // fmt syntax, checked at compile time
//   LogFatalf("Unable to access given basePath '{}': {}", path, err.Message());

#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vnx::platform::base {

// Switches between the normal and the debug format (default: normal).
void SetLogDebug(bool debug);
bool LogDebug();

// Writes one entry.
void LogPrint(std::string_view message, std::source_location loc = std::source_location::current());

// Writes one entry and ends the process with exit status 1.
[[noreturn]] void LogFatal(std::string_view message, std::source_location loc = std::source_location::current());

// A compile-time checked fmt format string that also records its call site.
template <class... Args>
struct LogFormat {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval LogFormat(const S& text,  // NOLINT: implicit by design
                      std::source_location location = std::source_location::current())
      : format(text), loc(location) {}

  fmt::format_string<Args...> format;
  std::source_location loc;
};

template <class... Args>
void LogPrintf(LogFormat<std::type_identity_t<Args>...> format, Args&&... args) {
  LogPrint(fmt::format(format.format, std::forward<Args>(args)...), format.loc);
}

template <class... Args>
[[noreturn]] void LogFatalf(LogFormat<std::type_identity_t<Args>...> format, Args&&... args) {
  LogFatal(fmt::format(format.format, std::forward<Args>(args)...), format.loc);
}

// For tests: while an object lives, entries are collected here instead of
// being written to standard error. Captures nest; the innermost one gets the
// entries. A fatal entry always goes to standard error (so that death tests
// see it) and still ends the process.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  // The entries written so far, each without its final newline (a
  // multi-line message is one element).
  std::vector<std::string> Lines() const;
  // Everything written so far, exactly as it would have gone to standard error.
  std::string Text() const;
  void Clear();

 private:
  friend class LogSink;
  ScopedLogCapture* previous_;
  std::vector<std::string> entries_;  // guarded by the logger's capture lock
};

}  // namespace vnx::platform::base
