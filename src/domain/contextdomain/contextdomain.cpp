#include "domain/contextdomain/contextdomain.h"

#include <mutex>

namespace vnx::domain::contextdomain {

namespace {

// The record every request reads, replaced whole when the settings change.
// A mutex rather than std::atomic<std::shared_ptr>: the library's atomic
// guards the pointer with a spin bit that ThreadSanitizer cannot see, and
// the lock is held only to copy one pointer.
struct current {
  std::mutex mutex;
  std::shared_ptr<const system::SystemSettings> settings;
};

current& globalSystemSettings() {
  static current c;
  return c;
}

void store(std::shared_ptr<const system::SystemSettings> settings) {
  current& c = globalSystemSettings();
  const std::lock_guard lock(c.mutex);
  c.settings.swap(settings);
  // The old record is released after the lock, in `settings`.
}

}  // namespace

void InitializeContextDomain() { store(std::make_shared<const system::SystemSettings>()); }

void SetGlobalSystemSettings(std::shared_ptr<const system::SystemSettings> settings) {
  if (!settings) settings = std::make_shared<const system::SystemSettings>();
  store(std::move(settings));
}

void SetGlobalSystemSettings(system::SystemSettings settings) {
  store(std::make_shared<const system::SystemSettings>(std::move(settings)));
}

std::shared_ptr<const system::SystemSettings> GetGlobalSystemSettings() {
  current& c = globalSystemSettings();
  const std::lock_guard lock(c.mutex);
  // Before any record is set, the first reader installs an empty one and
  // every later reader gets that same record.
  if (!c.settings) c.settings = std::make_shared<const system::SystemSettings>();
  return c.settings;
}

}  // namespace vnx::domain::contextdomain
