#include "platform/base/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/base/text.h"

namespace vnx::platform::base {

namespace {

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S %v";
constexpr const char* kDebugPattern = "%Y/%m/%d %H:%M:%S %g:%#: %v";

std::mutex g_capture_mu;
ScopedLogCapture* g_capture = nullptr;  // guarded by g_capture_mu
std::atomic<bool> g_debug{false};

}  // namespace

// Formats under the sink's own lock and writes each entry with one call.
class LogSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    if (msg.level != spdlog::level::critical) {
      std::lock_guard lock(g_capture_mu);
      if (g_capture != nullptr) {
        std::string entry(buf.data(), buf.size());
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        g_capture->entries_.push_back(std::move(entry));
        return;
      }
    }
    std::fwrite(buf.data(), 1, buf.size(), stderr);
    std::fflush(stderr);
  }
  void flush_() override { std::fflush(stderr); }
};

namespace {

spdlog::logger& Logger() {
  static spdlog::logger* logger = [] {
    auto sink = std::make_shared<LogSink>();
    auto* l = new spdlog::logger("vnx", sink);  // never destroyed: usable during exit
    l->set_level(spdlog::level::trace);
    l->set_pattern(kPattern, spdlog::pattern_time_type::local);
    return l;
  }();
  return *logger;
}

// Whether the byte may stand in a log line as it is: printable ASCII.
// Everything else takes the slow path of EscapeForLog.
bool PlainByte(unsigned char b) { return b >= 0x20 && b < 0x7f; }

// One entry is one line, whatever the message holds: a message carries text
// from requests (paths, form values, names), and a line feed or carriage
// return in it would start a line that looks like an entry of its own.
// So line breaks, the other control characters (C0, DEL, C1), the line and
// paragraph separators and the bytes of invalid UTF-8 are written as
// escapes: \n \r \t, \xNN for other single bytes, \uNNNN for the
// multi-byte ones. A backslash stays as it is.
void AppendEscaped(std::string& out, std::string_view message) {
  constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < message.size()) {
    const auto b = static_cast<unsigned char>(message[i]);
    if (PlainByte(b)) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\x";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
      }
      ++i;
      continue;
    }
    const DecodedRune d = DecodeRune(message.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
      ++i;
      continue;
    }
    const auto size = static_cast<std::size_t>(d.size);
    if ((d.rune >= 0x80 && d.rune <= 0x9f) || d.rune == 0x2028 || d.rune == 0x2029) {
      out += fmt::format("\\u{:04x}", static_cast<uint32_t>(d.rune));
    } else {
      out.append(message.substr(i, size));
    }
    i += size;
  }
}

void Write(spdlog::level::level_enum level, std::string_view message, const std::source_location& loc) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::string escaped;
  if (!std::all_of(message.begin(), message.end(), [](char c) { return PlainByte(static_cast<unsigned char>(c)); })) {
    escaped.reserve(message.size() + 16);
    AppendEscaped(escaped, message);
    message = escaped;
  }
  auto& logger = Logger();
  logger.log(spdlog::source_loc{loc.file_name(), static_cast<int>(loc.line()), loc.function_name()}, level,
             spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace

void SetLogDebug(bool debug) {
  g_debug = debug;
  Logger().set_pattern(debug ? kDebugPattern : kPattern, spdlog::pattern_time_type::local);
}

bool LogDebug() { return g_debug; }

void LogPrint(std::string_view message, std::source_location loc) { Write(spdlog::level::info, message, loc); }

void LogFatal(std::string_view message, std::source_location loc) {
  Write(spdlog::level::critical, message, loc);
  Logger().flush();
  std::exit(1);
}

ScopedLogCapture::ScopedLogCapture() {
  std::lock_guard lock(g_capture_mu);
  previous_ = g_capture;
  g_capture = this;
}

ScopedLogCapture::~ScopedLogCapture() {
  std::lock_guard lock(g_capture_mu);
  // Captures are expected to nest; unlink this one wherever it stands.
  if (g_capture == this) {
    g_capture = previous_;
    return;
  }
  for (ScopedLogCapture* c = g_capture; c != nullptr; c = c->previous_) {
    if (c->previous_ == this) {
      c->previous_ = previous_;
      return;
    }
  }
}

std::vector<std::string> ScopedLogCapture::Lines() const {
  std::lock_guard lock(g_capture_mu);
  return entries_;
}

std::string ScopedLogCapture::Text() const {
  std::lock_guard lock(g_capture_mu);
  std::string text;
  for (const auto& entry : entries_) {
    text += entry;
    text += '\n';
  }
  return text;
}

void ScopedLogCapture::Clear() {
  std::lock_guard lock(g_capture_mu);
  entries_.clear();
}

}  // namespace vnx::platform::base
