#include "store/cached_records.h"

#include <fmt/format.h>

namespace vnx::store {

std::string recordKey(std::string_view kind, std::initializer_list<std::string_view> parts) {
  std::string key(kind);
  for (std::string_view part : parts) {
    fmt::format_to(std::back_inserter(key), "\x1f{}:", part.size());
    key.append(part);
  }
  return key;
}

namespace {

// A node of a map or list beside its contents.
constexpr std::size_t kNode = 64;

std::size_t textBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

std::size_t labelBytes(const std::vector<domain::project::Label>& labels) {
  std::size_t n = 0;
  for (const auto& l : labels) {
    n += sizeof(l) + textBytes(l.Name) + textBytes(l.Description) + textBytes(l.Color);
  }
  return n;
}

std::size_t versionBytes(const std::map<std::string, domain::project::Version>& versions) {
  std::size_t n = 0;
  for (const auto& [name, v] : versions) {
    n += kNode + sizeof(v) + textBytes(name) + textBytes(v.Name);
    for (const auto& variant : v.Variants) n += sizeof(variant) + textBytes(variant.Name);
  }
  return n;
}

}  // namespace

std::size_t approxBytes(const domain::user::User& u) {
  return sizeof(u) + textBytes(u.DisplayName) + textBytes(u.Name) + textBytes(u.Email);
}

std::size_t approxBytes(const domain::project::Project& p) {
  std::size_t n = sizeof(p) + textBytes(p.Name) + textBytes(p.Description) + textBytes(p.Image) +
                  textBytes(p.Owner.Actor()) + versionBytes(p.Versions) + labelBytes(p.Labels);
  for (const auto& [member, m] : p.UserMembers) {
    n += kNode + sizeof(m) + 2 * textBytes(member.Actor()) + textBytes(m.Role);
  }
  for (const auto& [name, r] : p.Roles) n += kNode + sizeof(r) + 2 * textBytes(name);
  return n;
}

std::size_t approxBytes(const domain::test::Case& c) {
  std::size_t n = sizeof(c) + textBytes(c.Name) + 2 * kNode + labelBytes(c.Labels);
  for (const auto& v : c.TestCaseVersions) {
    n += sizeof(v) + textBytes(v.Message) + textBytes(v.Description) + versionBytes(v.Versions);
    for (const auto& p : v.Preconditions) n += sizeof(p) + textBytes(p.Content);
    for (const auto& s : v.Steps) n += sizeof(s) + textBytes(s.Action) + textBytes(s.ExpectedResult);
    for (const auto& [name, t] : v.Tester) n += kNode + textBytes(name) + approxBytes(t);
  }
  return n;
}

}  // namespace vnx::store
