/*
 * Turns variables into named settings and lets a list of sources overwrite them. The typed calls
 * wrap a variable in a Value of the matching kind and pass through Var, the one place that adds to
 * settings_. Init and Load hand that same map to the sources, so a setting has to be registered
 * before the walk for a source to find it. Sources write through the stored Value, and callers
 * read the result from their own variable.
 */
#include "quindle/quindle.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

namespace vnx::quindle {

using platform::base::Result;
using platform::base::Success;

void AbortProgrammingError(std::string_view message) {
  std::fputs(fmt::format("{}\n", message).c_str(), stderr);
  // std::abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

Quindle::Quindle(std::string name, std::vector<std::shared_ptr<Source>> sources)
    : sources_(std::move(sources)), name_(std::move(name)) {}

Quindle New(std::string name, std::vector<std::shared_ptr<Source>> sources) {
  return Quindle(std::move(name), std::move(sources));
}

Quindle& Quindle::Var(std::shared_ptr<Value> value, std::string name, std::string usage) {
  // This runs before anything is moved, because the message still needs the name. An empty name is
  // an ordinary key, so two settings with empty names collide as well.
  if (settings_.contains(name)) {
    AbortProgrammingError(name_.empty() ? fmt::format("setting redefined: {}", name)
                                        : fmt::format("{} setting redefined: {}", name_, name));
  }
  // The default text has to be taken before value is moved away on the next line. Being a copy, it
  // keeps its text when a source later changes the variable.
  std::string defValue = value->String();
  Setting setting{name, std::move(usage), std::move(value), std::move(defValue)};
  // The setting got its own copy of name above, so this last use may move it into the key.
  settings_.emplace(std::move(name), std::move(setting));
  return *this;
}

Quindle& Quindle::BoolVar(bool& variable, std::string name, bool value, std::string usage) {
  return Var(std::make_shared<BoolValue>(&variable, value), std::move(name), std::move(usage));
}
Quindle& Quindle::IntVar(int32_t& variable, std::string name, int32_t value, std::string usage) {
  return Var(std::make_shared<IntValue>(&variable, value), std::move(name), std::move(usage));
}
Quindle& Quindle::Int64Var(int64_t& variable, std::string name, int64_t value, std::string usage) {
  return Var(std::make_shared<Int64Value>(&variable, value), std::move(name), std::move(usage));
}
Quindle& Quindle::UintVar(uint32_t& variable, std::string name, uint32_t value, std::string usage) {
  return Var(std::make_shared<UintValue>(&variable, value), std::move(name), std::move(usage));
}
Quindle& Quindle::Uint64Var(uint64_t& variable, std::string name, uint64_t value, std::string usage) {
  return Var(std::make_shared<Uint64Value>(&variable, value), std::move(name), std::move(usage));
}
// The default arrives by value, so Using can pass one field as both variable and default without
// the two aliasing.
Quindle& Quindle::StringVar(std::string& variable, std::string name, std::string value, std::string usage) {
  return Var(std::make_shared<StringValue>(&variable, std::move(value)), std::move(name), std::move(usage));
}
Quindle& Quindle::Float64Var(double& variable, std::string name, double value, std::string usage) {
  return Var(std::make_shared<Float64Value>(&variable, value), std::move(name), std::move(usage));
}
Quindle& Quindle::DurationVar(std::chrono::nanoseconds& variable, std::string name, std::chrono::nanoseconds value,
                              std::string usage) {
  return Var(std::make_shared<DurationValue>(&variable, value), std::move(name), std::move(usage));
}

namespace {

// Registers a variable owned by its Value and hands out shared ownership.
template <class Kind, class T>
std::shared_ptr<T> Owned(Quindle& q, std::string name, T value, std::string usage) {
  // The variable starts value-initialized and gets its real default from the Kind constructor
  // below. The Kind takes the raw pointer to write through and a copy of the shared_ptr as owner;
  // variable isn't moved there because it is still returned.
  auto variable = std::make_shared<T>();
  q.Var(std::make_shared<Kind>(variable.get(), std::move(value), variable), std::move(name), std::move(usage));
  return variable;
}

}  // namespace

// Here and in the calls below, the returned pointer refers to the live variable, so reading it
// after Load gives the loaded value.
std::shared_ptr<bool> Quindle::Bool(std::string name, bool value, std::string usage) {
  return Owned<BoolValue>(*this, std::move(name), value, std::move(usage));
}
std::shared_ptr<int32_t> Quindle::Int(std::string name, int32_t value, std::string usage) {
  return Owned<IntValue>(*this, std::move(name), value, std::move(usage));
}
std::shared_ptr<int64_t> Quindle::Int64(std::string name, int64_t value, std::string usage) {
  return Owned<Int64Value>(*this, std::move(name), value, std::move(usage));
}
std::shared_ptr<uint32_t> Quindle::Uint(std::string name, uint32_t value, std::string usage) {
  return Owned<UintValue>(*this, std::move(name), value, std::move(usage));
}
std::shared_ptr<uint64_t> Quindle::Uint64(std::string name, uint64_t value, std::string usage) {
  return Owned<Uint64Value>(*this, std::move(name), value, std::move(usage));
}
std::shared_ptr<std::string> Quindle::String(std::string name, std::string value, std::string usage) {
  return Owned<StringValue>(*this, std::move(name), std::move(value), std::move(usage));
}
std::shared_ptr<double> Quindle::Float64(std::string name, double value, std::string usage) {
  return Owned<Float64Value>(*this, std::move(name), value, std::move(usage));
}
std::shared_ptr<std::chrono::nanoseconds> Quindle::Duration(std::string name, std::chrono::nanoseconds value,
                                                            std::string usage) {
  return Owned<DurationValue>(*this, std::move(name), value, std::move(usage));
}

// Returning early means the sources nearer the front are not initialized. With no sources the loop
// is skipped and the call succeeds.
Result<void> Quindle::Init() {
  for (auto it = sources_.rbegin(); it != sources_.rend(); ++it) {
    if (auto r = (*it)->Init(settings_); !r) return r;
  }
  return Success();
}

Result<void> Quindle::Load() {
  // Going backwards gives the first source the last word: with sources {A, B} that both hold a
  // name, B writes "b" and then A replaces it with "a".
  for (auto it = sources_.rbegin(); it != sources_.rend(); ++it) {
    // Nothing is rolled back on failure, so values written before the error stay in the variables.
    if (auto r = (*it)->Load(settings_); !r) return r;
  }
  return Success();
}

}  // namespace vnx::quindle
