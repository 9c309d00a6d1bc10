/*
 * Sets up the bridge in two steps: construction reads the configuration and loads the plugins, and
 * the page transport starts later, when the view loads. A broken configuration file, a plugin that
 * throws while loading or a transport that fails to start is logged, and the rest carries on. The
 * transport factory is one setting for the whole process, guarded by its own mutex and copied
 * before use.
 */
#include "platform/bridge/bridge_view_controller.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/bridge/logger.h"

namespace platform {
namespace {

constexpr char kEmptySections[] = ": the plugins get empty configuration sections.";

// A static inside a function is built on first use, so a factory can be installed even while other
// globals are still being initialised.
std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

BridgeViewController::PageTransportFactory& factorySlot() {
  static BridgeViewController::PageTransportFactory factory;
  return factory;
}

// error is null when the thrown object was not a std::exception; the line then ends after "failed"
// without a reason.
void logFailure(const std::string& what, const std::string& name, const std::exception* error) {
  std::string line = "[bridge] " + what + " '" + name + "' failed";
  if (error) line += std::string(": ") + error->what();
  Logger::shared().log(line + ".");
}

}  // namespace

Json readBridgeConfiguration(const Bundle& bundle) {
  auto path = bundle.pathForResource(kBridgeConfigurationFile, "");
  if (!path) {
    Logger::shared().log(std::string("[bridge] No bridge configuration file '") +
                         kBridgeConfigurationFile + "' in '" + bundle.bundlePath().string() + "'" +
                         kEmptySections);
    return Json::object();
  }
  std::ifstream file(*path, std::ios::binary);
  if (!file.is_open()) {
    Logger::shared().log("[bridge] Could not open the bridge configuration file '" +
                         path->string() + "'" + kEmptySections);
    return Json::object();
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string problem;
  Json configuration = parseBoundedJson(text, &problem);
  if (configuration.is_discarded()) {
    Logger::shared().log("[bridge] The bridge configuration file '" + path->string() +
                         "' is not valid JSON (" + problem + ")" + kEmptySections);
    return Json::object();
  }
  if (!configuration.is_object()) {
    Logger::shared().log("[bridge] The bridge configuration file '" + path->string() +
                         "' does not hold a JSON object" + kEmptySections);
    return Json::object();
  }
  auto plugins = configuration.find("plugins");
  if (plugins != configuration.end() && !plugins->is_object()) {
    Logger::shared().log("[bridge] The \"plugins\" value of '" + path->string() +
                         "' is not an object" + kEmptySections);
    configuration.erase(plugins);
  }
  return configuration;
}

BridgeViewController::BridgeViewController()
    : BridgeViewController(Bundle::main(), PluginRegistry::shared()) {}

// bundle_ is declared before bridge_ and so is set first, which reading the configuration from
// *bundle_ relies on. A null bundle is replaced by a default one, so bundle_ is never null here.
BridgeViewController::BridgeViewController(std::shared_ptr<const Bundle> bundle,
                                           const PluginRegistry& plugins)
    : bundle_(bundle ? std::move(bundle) : std::make_shared<const Bundle>()),
      bridge_(readBridgeConfiguration(*bundle_)) {
  // Set before any plugin loads, so a plugin's load can already reach the view controller.
  bridge_.setViewController(this);
  for (const auto& name : plugins.names()) {
    auto plugin = plugins.create(name);
    if (!plugin) {
      Logger::shared().log("[bridge] The plugin class '" + name + "' gave no plugin.");
      continue;
    }
    try {
      // A plugin whose load throws stays registered, as the bridge records it before calling load.
      bridge_.registerPlugin(std::move(plugin));
    } catch (const std::exception& error) {
      logFailure("Loading the plugin", name, &error);
    } catch (...) {
      logFailure("Loading the plugin", name, nullptr);
    }
  }
}

BridgeViewController::~BridgeViewController() = default;

void BridgeViewController::setPageTransportFactory(PageTransportFactory factory) {
  std::lock_guard lock(factoryMutex());
  factorySlot() = std::move(factory);
}

void BridgeViewController::viewDidLoad() { startPageTransport(); }

void BridgeViewController::startPageTransport() {
  PageTransportFactory factory;
  {
    std::lock_guard lock(factoryMutex());
    // Copied so that the factory runs without the lock and may itself install another one.
    factory = factorySlot();
  }
  if (!factory) return;
  try {
    transport_ = factory(*this);
  } catch (const std::exception& error) {
    logFailure("Starting the page transport for", bundle_->bundlePath().string(), &error);
  } catch (...) {
    logFailure("Starting the page transport for", bundle_->bundlePath().string(), nullptr);
  }
}

}  // namespace platform
