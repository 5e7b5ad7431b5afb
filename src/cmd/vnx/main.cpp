// The Vorantis server.

#include "config/config.h"
#include "platform/base/log.h"
#include "quindle/sources/flag/flag_set.h"

int main(int argc, char** argv) {
  namespace base = vnx::platform::base;
  vnx::quindle::sources::flag::InitProcessArguments(argc, argv);

  if (auto r = vnx::config::Load(); !r) base::LogFatal(r.Err().Message());
  base::SetLogDebug(vnx::config::GetConfiguration().Debug);
  return 0;
}
