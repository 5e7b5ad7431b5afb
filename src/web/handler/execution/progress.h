#pragma once

// The progress meters of the execution wizard. The server keeps no run
// state, so a meter computes the position of the page a request asks for,
// and the number of positions of the whole run, from the request alone:
// the page numbers the client posts ("step", and "case" inside a sequence)
// and the version being executed. A case run of n steps has n + 3
// positions: the start page is 1, step page k is k + 1, the summary n + 2;
// the last one is the save, never shown. A meter belongs to one request.

#include <cstdint>
#include <string_view>

#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/http/request.h"

namespace vnx::web::handler::execution {

namespace base = vnx::platform::base;
namespace http = vnx::platform::http;

inline constexpr std::string_view kStepValue = "step";
inline constexpr std::string_view kCaseValue = "case";

// A page number from the form (body, then query): -2 when the value is
// absent or empty, -1 when it is no base-10 integer of 32 bits.
int32_t getFormValueInt(const http::Request& r, std::string_view key);

class progressMeter {
 public:
  virtual ~progressMeter() = default;
  virtual void Add(int progress) = 0;
  virtual int Get() const = 0;
  // Computes the current position and the total from the request.
  virtual base::Result<void> Init(const http::Request& r) = 0;
  virtual int Max() const = 0;
};

// The meter of a case run: the position is "step" + 2, the total the
// steps of the version "version" names + 3.
class caseProgress : public progressMeter {
 public:
  void Add(int progress) override { cur_ += progress; }
  int Get() const override { return cur_; }
  // Without an attached test case the records' error; a bad "version" its
  // 400 answer.
  base::Result<void> Init(const http::Request& r) override;
  int Max() const override { return max_; }

 protected:
  void Set(int cur, int max) {
    cur_ = cur;
    max_ = max;
  }

 private:
  int cur_ = 0;
  int max_ = 0;
};

// The meter of a sequence run over all its cases.
class sequenceProgress final : public caseProgress {
 public:
  base::Result<void> Init(const http::Request& r) override;
};

// The positions of a sequence run: its cases' steps, two per case, and three.
int totalWorkSteps(const domain::test::SequenceVersion& version);
// The positions before case maxCaseNr + 1 of the run (0 for a negative
// number, 1 for 0).
int totalWorkStepsUpTo(const domain::test::SequenceVersion& version, int maxCaseNr);

// The percentage the pages show: current / total in double precision,
// times 100, cut toward zero; 0 for a total that is not positive.
int progressPercent(int current, int total);

}  // namespace vnx::web::handler::execution
