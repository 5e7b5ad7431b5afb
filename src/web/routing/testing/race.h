#pragma once

// Helpers of the HTTP tests that send requests at the same moment: the
// runner that starts them together, a watch on the log for answers that
// blame the server, and the checks of the database afterwards.

#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/orm/engine.h"
#include "web/routing/testing/app.h"
#include "web/routing/testing/client.h"

namespace vnx::web::routing::testing {

// Sends the requests at the same moment, each from a thread of its own;
// their answers in the order given.
inline std::vector<Answer> AtOnce(const std::vector<std::function<Answer()>>& requests) {
  std::vector<Answer> answers(requests.size());
  std::latch start(static_cast<std::ptrdiff_t>(requests.size()));
  std::vector<std::thread> threads;
  threads.reserve(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = requests[i]();
    });
  }
  for (auto& t : threads) t.join();
  return answers;
}

// The first column of the first row of the query on the suite's database,
// as text ("NULL" for a null, "<no row>" when there is none).
inline std::string QueryText(const std::string& sql, const std::vector<platform::orm::Value>& args = {}) {
  std::string out = "<no row>";
  bool first = true;
  auto r = AppTest::Engine()->Query(sql, args, [&](const platform::orm::Record& rec) -> platform::base::Result<void> {
    if (!first) return {};
    first = false;
    const auto& v = rec.values.at(0);
    if (platform::orm::IsNull(v)) {
      out = "NULL";
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      out = std::to_string(*n);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      out = *s;
    }
    return {};
  });
  EXPECT_TRUE(r.Ok()) << (r.Ok() ? std::string() : r.Err().Message());
  return out;
}

// The database passes SQLite's integrity and foreign-key checks.
inline void ExpectIntactDatabase() {
  EXPECT_EQ(QueryText("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryText("SELECT count(*) FROM pragma_foreign_key_check"), "0");
}

// Collects the log while it lives: ExpectNoServerFault fails when any entry
// is that of an answer 500, whatever request it came from.
class ServerFaultWatch {
 public:
  void ExpectNoServerFault() const {
    for (const std::string& line : log_.Lines()) {
      EXPECT_EQ(line.find("Status: Internal Server Error"), std::string::npos) << line;
    }
  }

 private:
  platform::base::ScopedLogCapture log_;
};

// No answer blames the server.
inline void ExpectNoServerFault(const Answer& a, const std::string& what) {
  EXPECT_NE(a.status, 500) << what << ": " << a.body;
  EXPECT_EQ(a.body.find("This is our fault"), std::string::npos) << what << ": " << a.body;
}

}  // namespace vnx::web::routing::testing
