// The platform's own profile services for tests and benchmarks that work on real profile files
// without a host.
#pragma once

#include "host/private_profile/native_profile.h"

namespace kelvane {

// One shared instance: the services keep no state of their own.
inline ProfileServices& NativeProfileServices() {
  static NativeProfiles<ProfileServices> services;
  return services;
}

}  // namespace kelvane
