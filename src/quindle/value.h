#pragma once

// The bound variables of settings. A Value is a variable seen through the
// operations of its kind: Set parses a text into the variable, String gives
// its current content as text. The eight built-in kinds each wrap the
// address of a variable of their type; a program may register a Value of
// its own kind as well.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace vnx::quindle {

class Value {
 public:
  virtual ~Value() = default;

  // Parses text and stores it in the variable. On a rejected text the error
  // quotes the input and the variable holds the parser's fallback (zero,
  // false, or the nearest limit for an out-of-range integer).
  virtual platform::base::Result<void> Set(std::string_view text) = 0;
  // The variable's current content as text.
  virtual std::string String() const = 0;

  // True for kinds whose command-line option may stand without a value.
  virtual bool IsBoolFlag() const { return false; }
  // The word the usage listing shows for the option's argument.
  virtual std::string_view TypeName() const { return "value"; }
};

// A built-in kind over a variable of type T. The constructor stores the
// default into the variable. `keepAlive` owns the variable when the library
// made it (the Bool, Int, ... registrations); otherwise the variable belongs
// to the caller and must outlive the Value.
template <class T>
class KindValue : public Value {
 public:
  KindValue(T* variable, T value, std::shared_ptr<void> keepAlive = nullptr)
      : variable_(variable), keepAlive_(std::move(keepAlive)) {
    *variable_ = std::move(value);
  }

  const T& Get() const { return *variable_; }

 protected:
  T* variable_;

 private:
  std::shared_ptr<void> keepAlive_;
};

class BoolValue final : public KindValue<bool> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  bool IsBoolFlag() const override { return true; }
  std::string_view TypeName() const override { return "bool"; }
};

class IntValue final : public KindValue<int32_t> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  std::string_view TypeName() const override { return "int"; }
};

class Int64Value final : public KindValue<int64_t> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  std::string_view TypeName() const override { return "int"; }
};

class UintValue final : public KindValue<uint32_t> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  std::string_view TypeName() const override { return "uint"; }
};

class Uint64Value final : public KindValue<uint64_t> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  std::string_view TypeName() const override { return "uint"; }
};

class StringValue final : public KindValue<std::string> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override { return *variable_; }
  std::string_view TypeName() const override { return "string"; }
};

class Float64Value final : public KindValue<double> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  std::string_view TypeName() const override { return "float"; }
};

// A time span in nanoseconds, written as "1h30m0s", "3.5s", "250ms".
class DurationValue final : public KindValue<std::chrono::nanoseconds> {
 public:
  using KindValue::KindValue;
  platform::base::Result<void> Set(std::string_view text) override;
  std::string String() const override;
  std::string_view TypeName() const override { return "duration"; }
};

}  // namespace vnx::quindle
