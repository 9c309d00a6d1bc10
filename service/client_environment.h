// What the running app tells the client about itself: the bundle's identity, versions, URL
// schemes and localizations, the device's languages and system, and the data folder that holds
// the keychain store.
#pragma once

#include <filesystem>

#include "platform/bundle.h"
#include "service/auth.h"

namespace service {

ClientEnvironment clientEnvironmentOf(const platform::Bundle& bundle,
                                      const std::filesystem::path& dataFolder);

}  // namespace service
