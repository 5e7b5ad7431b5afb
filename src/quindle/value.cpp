/*
 * Turns setting texts into typed variables and back. Each parsing Set hands the text to a platform
 * parser and writes the variable on both paths: the parsed value on success, a fallback together
 * with the returned error on failure. A rejected text therefore replaces the earlier content and
 * does not leave it in place.
 */
#include "quindle/value.h"

#include "platform/base/strconv.h"

namespace vnx::quindle {

namespace base = platform::base;
using base::Result;
using base::Success;

namespace {

// The fallback a failed number parse leaves in the variable.
const base::NumError* NumErrorOf(const base::Error& err) { return err.As<base::NumError>(); }

}  // namespace

Result<void> BoolValue::Set(std::string_view text) {
  auto r = base::ParseBool(text);
  if (!r) {
    *variable_ = false;
    return r.Err();
  }
  *variable_ = *r;
  return Success();
}

std::string BoolValue::String() const { return base::FormatBool(*variable_); }

Result<void> IntValue::Set(std::string_view text) {
  // Base 0 lets the prefix of the text choose the base, so "0x10" gives 16. The width of 32 bounds
  // the result, so the narrowing casts below lose nothing.
  auto r = base::ParseInt(text, 0, 32);
  if (!r) {
    // The number error carries the fallback: "3000000000" is over the 32-bit limit, so the
    // variable becomes 2147483647 and the error is still returned. An error of another type leaves
    // 0.
    const auto* num = NumErrorOf(r.Err());
    *variable_ = num != nullptr ? static_cast<int32_t>(num->int_value) : 0;
    return r.Err();
  }
  *variable_ = static_cast<int32_t>(*r);
  return Success();
}

std::string IntValue::String() const { return base::FormatInt(*variable_); }

Result<void> Int64Value::Set(std::string_view text) {
  auto r = base::ParseInt(text, 0, 64);
  if (!r) {
    const auto* num = NumErrorOf(r.Err());
    *variable_ = num != nullptr ? num->int_value : 0;
    return r.Err();
  }
  *variable_ = *r;
  return Success();
}

std::string Int64Value::String() const { return base::FormatInt(*variable_); }

Result<void> UintValue::Set(std::string_view text) {
  auto r = base::ParseUint(text, 0, 32);
  if (!r) {
    const auto* num = NumErrorOf(r.Err());
    *variable_ = num != nullptr ? static_cast<uint32_t>(num->uint_value) : 0;
    return r.Err();
  }
  *variable_ = static_cast<uint32_t>(*r);
  return Success();
}

std::string UintValue::String() const { return base::FormatUint(*variable_); }

Result<void> Uint64Value::Set(std::string_view text) {
  auto r = base::ParseUint(text, 0, 64);
  if (!r) {
    const auto* num = NumErrorOf(r.Err());
    *variable_ = num != nullptr ? num->uint_value : 0;
    return r.Err();
  }
  *variable_ = *r;
  return Success();
}

std::string Uint64Value::String() const { return base::FormatUint(*variable_); }

// Takes the text as it is, the empty one included, so this Set has no rejected input.
Result<void> StringValue::Set(std::string_view text) {
  variable_->assign(text);
  return Success();
}

Result<void> Float64Value::Set(std::string_view text) {
  auto r = base::ParseFloat(text);
  if (!r) {
    const auto* num = NumErrorOf(r.Err());
    *variable_ = num != nullptr ? num->float_value : 0;
    return r.Err();
  }
  *variable_ = *r;
  return Success();
}

std::string Float64Value::String() const { return base::FormatFloat(*variable_); }

Result<void> DurationValue::Set(std::string_view text) {
  auto r = base::ParseDuration(text);
  // A rejected duration becomes zero directly, without looking for a fallback in the error as the
  // number kinds do.
  if (!r) {
    *variable_ = std::chrono::nanoseconds(0);
    return r.Err();
  }
  *variable_ = std::chrono::nanoseconds(*r);
  return Success();
}

std::string DurationValue::String() const { return base::FormatDuration(variable_->count()); }

}  // namespace vnx::quindle
