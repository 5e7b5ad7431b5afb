#include "domain/contextdomain/contextdomain.h"

#include <atomic>

namespace vnx::domain::contextdomain {

namespace {

std::atomic<std::shared_ptr<const system::SystemSettings>>& globalSystemSettings() {
  static std::atomic<std::shared_ptr<const system::SystemSettings>> current;
  return current;
}

}  // namespace

void InitializeContextDomain() {
  globalSystemSettings().store(std::make_shared<const system::SystemSettings>());
}

void SetGlobalSystemSettings(std::shared_ptr<const system::SystemSettings> settings) {
  if (!settings) settings = std::make_shared<const system::SystemSettings>();
  globalSystemSettings().store(std::move(settings));
}

void SetGlobalSystemSettings(system::SystemSettings settings) {
  globalSystemSettings().store(std::make_shared<const system::SystemSettings>(std::move(settings)));
}

std::shared_ptr<const system::SystemSettings> GetGlobalSystemSettings() {
  auto& current = globalSystemSettings();
  auto settings = current.load();
  if (settings) return settings;
  // Only the first of several concurrent readers installs its empty record;
  // the others get that one.
  auto empty = std::make_shared<const system::SystemSettings>();
  std::shared_ptr<const system::SystemSettings> expected;
  if (current.compare_exchange_strong(expected, empty)) return empty;
  return expected;
}

}  // namespace vnx::domain::contextdomain
