// The app's entry point: reads the launch settings from the command line, opens the app bundle,
// registers the application classes and the plugins, and hands control to the application's main
// loop with `AppDelegate` as the application delegate.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "app/plugins.h"
#include "platform/app_environment.h"
#include "platform/bundle.h"
#include "platform/device/device_endpoint.h"
#include "platform/device/device_profile.h"
#include "platform/log/log.h"
#include "platform/notifications/push_endpoint.h"
#include "platform/notifications/remote_notifications.h"
#include "platform/sheets/sheet_messages.h"
#include "platform/transport/page_transport.h"
#include "platform/transport/run_file.h"
#include "platform/ui/application.h"
#include "service/app/default_core_app.h"
#include "service/client/auth.h"
#include "service/client_environment.h"

namespace {

// Exit status for a bad command line; failures while running end with 1 instead.
constexpr int kUsageError = 2;

// Prints the message and the usage text to standard error and returns the exit status, so `main`
// can return the call directly.
int usageError(const char* program, const std::string& message) {
  std::cerr << program << ": " << message << "\n" << platform::launchUsage(program);
  return kUsageError;
}

}  // namespace

// Works in stages: the command line is checked first, then the process-wide state is set
// (settings, bundle, class registries), then plugins and endpoints are registered, and last the
// main loop takes over. The later stages read what the earlier ones set, so their order matters.
int main(int argc, char* argv[]) {
  // `argc` may be 0 and `argv[0]` null, in which case messages use a fixed name.
  const char* program = argc > 0 && argv[0] ? argv[0] : "app";
  auto arguments = platform::parseLaunchArguments(argc, argv);
  if (arguments.error) return usageError(program, *arguments.error);
  if (arguments.helpRequested) {
    std::cout << platform::launchUsage(program);
    return 0;
  }
  auto& settings = arguments.settings;
  // Handled before the checks below, so handing over a URL needs no bundle folder.
  if (auto url = settings.flag("open-url")) {
    // A second start that only hands a URL to the running app.
    if (auto failure = platform::openUrlInRunningApp(settings.dataFolder, *url)) {
      std::cerr << program << ": " << *failure << "\n";
      return 1;
    }
    return 0;
  }
  // The value is only checked here; the parsed number is not kept.
  if (auto port = settings.flag("port"); port && !platform::parsePort(*port)) {
    return usageError(program, "--port takes a number from 0 to 65535");
  }
  if (auto level = settings.flag("log-level")) {
    auto parsed = platform::logging::parseLevel(*level);
    if (!parsed) return usageError(program, "--log-level takes debug, info, warning or error");
    // Set this early so that the steps after it already log at the chosen level.
    platform::logging::Log::shared().setThreshold(*parsed);
  }
  if (settings.bundleFolder.empty()) return usageError(program, "--bundle DIR is required");
  if (auto file = settings.flag("device")) {
    auto profile = platform::readDeviceProfileFile(*file);
    if (!profile) return usageError(program, profile.error());
    // An unreadable profile ends the start as a usage error, so the current profile is replaced
    // only by one that was read successfully.
    platform::DeviceProfile::setCurrent(std::move(*profile));
  }
  std::error_code error;
  // The overload with an error code returns false instead of throwing when the path cannot be
  // examined, so that case ends in the same message.
  if (!std::filesystem::is_directory(settings.bundleFolder, error)) {
    return usageError(program,
                      "the bundle folder '" + settings.bundleFolder.string() + "' does not exist");
  }
  if (auto failure = platform::prepareDataFolder(settings.dataFolder)) {
    std::cerr << program << ": the data folder: " << *failure << "\n";
    return 1;
  }
  // Published only once the folders have passed their checks.
  platform::setLaunchSettings(settings);
  platform::Bundle::setMain(
      std::make_shared<const platform::Bundle>(platform::Bundle::atPath(settings.bundleFolder)));

  // Both classes are later looked up by name: the application delegate by `UIApplicationMain`
  // below, the scene delegate through the scene configuration. They must be registered before the
  // main loop starts.
  platform::ClassRegistry<platform::UIApplicationDelegate>::shared().add<AppDelegate>(
      AppDelegate::kClassName);
  platform::ClassRegistry<platform::UISceneDelegate>::shared().add<SceneDelegate>(
      SceneDelegate::kClassName);
  // The default application's authentication client speaks to the service, or to the emulator
  // named by AUTHSHELL_EMULATOR from its first request on.
  service::ClientSettings clientSettings;
  // An empty variable counts as unset, and a value that yields no entry leaves the emulator
  // setting untouched.
  if (const char* emulator = std::getenv("AUTHSHELL_EMULATOR"); emulator && *emulator) {
    if (auto entry = platform::emulatorEntry(emulator)) {
      clientSettings.emulator = {(*entry)["host"].get<std::string>(), (*entry)["port"].get<int>()};
    }
  }
  // Reads the main bundle, so it has to follow `Bundle::setMain`.
  auto makeAuthClient = service::authClientFactory(
      service::clientEnvironmentOf(*platform::Bundle::main(), settings.dataFolder),
      std::move(clientSettings));
  registerPlugins(
      platform::PluginRegistry::shared(),
      std::make_shared<service::DefaultCoreApp>(platform::Bundle::main(), makeAuthClient));

  // The control endpoints, sheet messages and page transport are installed before the main loop,
  // because `UIApplicationMain` returns only when the app is done.
  platform::registerControlEndpoint("device", platform::deviceProfileEndpoint());
  platform::registerControlEndpoint("push",
                                    platform::pushEndpoint(platform::deliverRemoteNotification));
  platform::registerSystemSheetMessages();
  platform::installPageServerTransport();

  int status = platform::UIApplicationMain(argc, argv, std::nullopt, AppDelegate::kClassName);
  // A failed page transport turns the exit status into 1, whatever the main loop returned.
  return platform::pageTransportFailed() ? 1 : status;
}
