/*
 * Gathers the bundle's identity, the languages and the system's details into one plain struct of
 * values.
 */
#include "service/client_environment.h"

#include <errno.h>
#include <sys/utsname.h>

#include "platform/bundle.h"
#include "platform/locale.h"

namespace service {

ClientEnvironment clientEnvironmentOf(const platform::Bundle& bundle,
                                      const std::filesystem::path& dataFolder) {
  ClientEnvironment environment;
  environment.bundleIdentifier = bundle.bundleIdentifier();
  environment.shortVersion = bundle.infoString("CFBundleShortVersionString").value_or("");
  environment.buildVersion = bundle.infoString("CFBundleVersion").value_or("");
  // The C library's name for the running program, without its folders.
  environment.processName = program_invocation_short_name;
  environment.preferredLocalizations = bundle.preferredLocalizations();
  environment.preferredLanguages = platform::preferredLanguages();
  environment.dataDirectory = dataFolder;
  environment.urlSchemes = bundle.urlSchemes();
  utsname system{};
  // If the call fails, model and version stay empty and the rest is still returned. The hardware
  // tag keeps its default.
  if (::uname(&system) == 0) {
    environment.deviceModel = system.machine;
    environment.systemVersion = system.release;
  }
  return environment;
}

}  // namespace service
