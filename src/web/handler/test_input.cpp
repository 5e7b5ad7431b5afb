/*
 * Two paths lead from a request to typed input. A case arrives as JSON: getCaseInput decodes the
 * first value of the body through FromJson, and CaseContentOf turns the raw input into domain
 * content, checking the duration on the way. A sequence arrives as form values:
 * GetTestSequenceInput parses the labels and preconditions, which are JSON texts inside the form,
 * and takes the other values as they are. The first failure ends either path and travels back as a
 * Result; nothing is kept between calls.
 */
#include "web/handler/test_input.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "domain/id/json_fields.h"
#include "platform/base/json.h"
#include "web/errors/errors.h"
#include "web/handler/form_input.h"
#include "web/handler/ready_errors.h"

namespace vnx::web::handler {

namespace base = platform::base;
namespace http = platform::http;
namespace test = domain::test;
using domain::id::Json;
using domain::id::ReadField;

// Fields are read one after another into the caller's object and the first failure stops the
// reading, so after an error the step may be partly filled and should be dropped. A null that
// passes ExpectObject is a success that leaves the step as it was.
base::Result<void> FromJson(const Json& json, InputStep& step) {
  if (auto r = domain::id::ExpectObject(json, "InputStep"); !r.Ok()) return r;
  if (json.is_null()) return base::Success();
  if (auto r = ReadField(json, "ID", step.ID); !r.Ok()) return r;
  if (auto r = ReadField(json, "Actual", step.Actual); !r.Ok()) return r;
  return ReadField(json, "Expected", step.Expected);
}

// Reads like the overload for a step, field by field in a fixed order, so with several bad fields
// the error names the first in this order. Ranges are not judged here: negative hours pass and are
// refused later by EstimatedDuration.
base::Result<void> FromJson(const Json& json, TestCaseInput& in) {
  if (auto r = domain::id::ExpectObject(json, "TestCaseInput"); !r.Ok()) return r;
  if (json.is_null()) return base::Success();
  if (auto r = ReadField(json, "InputTestCaseName", in.InputTestCaseName); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputTestCaseDescription", in.InputTestCaseDescription); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputTestCasePreconditions", in.InputTestCasePreconditions); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputTestCaseLabels", in.InputTestCaseLabels); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputHours", in.InputHours); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputMinutes", in.InputMinutes); !r.Ok()) return r;
  if (auto r = ReadField(json, "InputTestCaseSUTVersions", in.InputTestCaseSUTVersions); !r.Ok()) return r;
  return ReadField(json, "InputSteps", in.InputSteps);
}

// Success says only that the JSON could be decoded. A missing name comes back as an empty string,
// so a caller that needs one has to check for it.
base::Result<TestCaseInput> getCaseInput(const http::Request& r) {
  auto json = ReadFirstJsonValue(r.Body());
  if (!json.Ok()) return std::move(json).Err();
  TestCaseInput input;
  if (auto read = FromJson(*json, input); !read.Ok()) return std::move(read).Err();
  return input;
}

std::vector<test::Step> ConstructSteps(const std::vector<InputStep>& steps) {
  std::vector<test::Step> out;
  out.reserve(steps.size());
  // The values go in by position: action, expected result, index. The first two are both strings,
  // so swapping them would still compile.
  for (const InputStep& s : steps) out.push_back(test::Step{s.Actual, s.Expected, s.ID});
  return out;
}

// Texts are neither trimmed nor dropped: an empty text becomes a precondition of its own. Case
// input and sequence input both pass through here, so they are converted alike.
std::vector<test::Precondition> handlePreconditions(const std::vector<std::string>& preconditions) {
  std::vector<test::Precondition> out;
  out.reserve(preconditions.size());
  for (const std::string& text : preconditions) out.push_back(test::Precondition{0, 0, text});
  return out;
}

base::Result<domain::duration::Duration> EstimatedDuration(int32_t hours, int32_t minutes) {
  // Negative entries leave before the bounds below, which rely on minutePart not being negative:
  // otherwise kMax - minutePart could itself overflow.
  if (hours < 0 || minutes < 0) return domain::duration::GetDuration(hours, minutes);
  // hours * 1 h + minutes * 1 min must fit a signed 64-bit count of
  // nanoseconds; tested without computing the product.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The quotient is 153722867, so 153722868 minutes are refused here, before the multiplication on
  // the next line could overflow.
  if (int64_t{minutes} > kMax / base::kMinute) return domain::duration::InvalidTestDuration();
  const int64_t minutePart = int64_t{minutes} * base::kMinute;
  // Dividing what the minutes leave over keeps the test free of overflow. With 47 minutes the
  // quotient is 2562047 and as many hours still fit; with 48 minutes it drops to 2562046 and the
  // same hours are refused.
  if (int64_t{hours} > (kMax - minutePart) / base::kHour) return domain::duration::InvalidTestDuration();
  return domain::duration::GetDuration(hours, minutes);
}

// The duration comes first, so a refused input is not converted at all. The name and the labels do
// not enter the content; a caller takes them from the input itself.
base::Result<test::CaseContent> CaseContentOf(const TestCaseInput& input) {
  auto duration = EstimatedDuration(input.InputHours, input.InputMinutes);
  if (!duration.Ok()) return std::move(duration).Err();
  return test::CaseContent{.Description = input.InputTestCaseDescription,
                           .Preconditions = handlePreconditions(input.InputTestCasePreconditions),
                           .Versions = input.InputTestCaseSUTVersions,
                           .Duration = *duration,
                           .Steps = ConstructSteps(input.InputSteps)};
}

namespace {

// The texts are those users have always been shown, slips of spelling and
// the missing space before "If" included; they are kept word for word.
constexpr std::string_view kLabelsTitle = "Unable to read labels from request.";
// Ends in a space because unreadable appends the issue tracker link and a full stop directly.
constexpr std::string_view kLabelsMessage =
    "The labels of the testsequence couldn't be read from your request. If you believe this is a bug please "
    "contact us via our ";
constexpr std::string_view kPreconditionsTitle = "Unable to read preconditions from request";
constexpr std::string_view kPreconditionsMessage =
    "The preconditions of the test sequence couldn't be read from your requestIf you believe this is a bug please "
    "contact us via our ";

// The user sees the title and the message with the link, while the raw text and the cause are
// attached separately. The location comes from outside so that the trace can name the place that
// asked for the value instead of this helper.
base::Error unreadable(std::string_view title, std::string_view message, std::string log, const base::Error& cause,
                       const http::Request& r, std::source_location where) {
  return errors::ConstructStd(http::kStatusBadRequest, title, std::string(message) + IssueTrackerLink() + ".", &r)
      .WithLog(log)
      .WithCause(cause)
      .WithStackTrace(2, where)
      .WithRequestDump(r)
      .Finish();
}

}  // namespace

base::Result<std::vector<domain::project::Label>> getTestSequenceLabels(const http::Request& r,
                                                                        std::source_location where) {
  const std::string& text = r.FormValue(kSequenceLabelsKey);
  std::vector<domain::project::Label> labels;
  auto json = base::ParseJson(text);
  // A parse failure and a decoding failure are folded into one result, so both end in the same
  // answer with the precise error as its cause. The value is dereferenced only when parsing
  // succeeded.
  base::Result<void> read = json.Ok() ? domain::id::FromJson(*json, labels) : base::Result<void>(json.Err());
  if (!read.Ok()) {
    return unreadable(kLabelsTitle, kLabelsMessage, fmt::format("Client send invalid json for labels '{}'.", text),
                      read.Err(), r, where);
  }
  return labels;
}

base::Result<std::vector<test::Precondition>> getTestSequencePreconditions(const http::Request& r,
                                                                           std::source_location where) {
  const std::string& text = r.FormValue(kSequencePreconditionsKey);
  std::vector<std::string> texts;
  // Has to come before the parser, because an empty text is not a JSON document and would be
  // refused.
  if (text.empty()) return handlePreconditions(texts);
  auto json = base::ParseJson(text);
  base::Result<void> read = json.Ok() ? domain::id::FromJson(*json, texts) : base::Result<void>(json.Err());
  if (!read.Ok()) {
    return unreadable(kPreconditionsTitle, kPreconditionsMessage,
                      fmt::format("Client send invalid json for preconditions '{}'.", text), read.Err(), r, where);
  }
  return handlePreconditions(texts);
}

base::Result<TestSequenceInput> GetTestSequenceInput(const http::Request& r, std::source_location where) {
  // The location is passed on explicitly: a default argument would be evaluated here and name this
  // function instead of its caller.
  auto labels = getTestSequenceLabels(r, where);
  if (!labels.Ok()) return std::move(labels).Err();
  auto preconditions = getTestSequencePreconditions(r, where);
  if (!preconditions.Ok()) return std::move(preconditions).Err();
  return TestSequenceInput{
      .InputTestSequenceName = r.FormValue(kSequenceNameKey),
      .InputTestSequenceDescription = r.FormValue(kSequenceDescriptionKey),
      .InputTestSequencePreconditions = std::move(*preconditions),
      .InputTestSequenceTestCase = r.FormValue(kSequenceCasesKey),
      .InputTestSequenceLabels = std::move(*labels),
  };
}

}  // namespace vnx::web::handler
