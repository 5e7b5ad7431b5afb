#pragma once

// The current system settings of the process. A record once made current is
// never changed: saving the settings makes a new record current. Replacing
// and reading the reference are atomic, so a reader gets the old or the new
// record whole and needs no further lock.

#include <memory>

#include "domain/system/system.h"

namespace vnx::domain::contextdomain {

// Makes a new, empty settings record current.
void InitializeContextDomain();

// Makes the record current (this very record, shared).
void SetGlobalSystemSettings(std::shared_ptr<const system::SystemSettings> settings);
// The same for a record given by value.
void SetGlobalSystemSettings(system::SystemSettings settings);

// The current record; when none is current yet, a new, empty record is made
// current first. Never null.
std::shared_ptr<const system::SystemSettings> GetGlobalSystemSettings();

}  // namespace vnx::domain::contextdomain
