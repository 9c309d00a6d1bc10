// The plugin's configuration record, read once from its section of the bridge configuration when
// the plugin loads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plugin {

struct FirebaseAuthenticationConfig {
  // Provider sign-ins hand the provider's credential to the page instead of signing in on the
  // device; the methods that need a native session refuse to run.
  bool skipNativeAuth = false;
  // Provider ids whose native handlers are created at start-up.
  std::vector<std::string> providers;
  // Applied to the client at start-up when present; no configuration key sets it.
  std::optional<std::string> authDomain;
};

}  // namespace plugin
