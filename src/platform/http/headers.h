#pragma once

// Header fields of a request or a response: an ordered list of name/value
// pairs whose names compare without regard to ASCII case. A name may occur
// more than once (several "Set-Cookie" lines, for instance).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vnx::platform::http {

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of the field, or "" when it is absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Every value of the field, in order.
  std::vector<std::string_view> Values(std::string_view name) const;

  // Appends a field (keeps earlier values of the same name).
  void Add(std::string name, std::string value);
  // Replaces every earlier value of the field with this one.
  void Set(std::string name, std::string value);
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }

  const std::vector<Field>& All() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// ASCII case-insensitive comparison, as header names and tokens need it.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace vnx::platform::http
