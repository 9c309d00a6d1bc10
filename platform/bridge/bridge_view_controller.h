// The web bridge's view controller, the root of the app's window. Its default initialiser builds
// the bridge from the main bundle's bridge configuration file, creates one instance of every
// registered plugin class and registers it with the bridge, which loads it. When its view loads, it
// starts the page transport that carries the page's calls and events between the page and the
// bridge.
#pragma once

#include <functional>
#include <memory>

#include "platform/bridge/bridge.h"
#include "platform/bridge/plugin_registry.h"
#include "platform/bundle.h"
#include "platform/json.h"
#include "platform/ui/window.h"

namespace platform {

// The bridge configuration file in the bundle folder. Its "plugins" object holds one section per
// plugin jsName.
inline constexpr char kBridgeConfigurationFile[] = "lumora.config.json";

// Reads the bundle's bridge configuration. A missing or malformed file gives one log line and an
// empty configuration.
Json readBridgeConfiguration(const Bundle& bundle);

// What carries the page's messages to a bridge; it runs until destroyed.
class PageTransport {
 public:
  virtual ~PageTransport() = default;
};

class BridgeViewController : public UIViewController {
 public:
  using PageTransportFactory =
      std::function<std::unique_ptr<PageTransport>(BridgeViewController& controller)>;

  // Uses the main bundle and the shared plugin registry.
  BridgeViewController();
  BridgeViewController(std::shared_ptr<const Bundle> bundle, const PluginRegistry& plugins);
  ~BridgeViewController() override;

  Bridge& bridge() { return bridge_; }
  const Bundle& bundle() const { return *bundle_; }
  PageTransport* pageTransport() const { return transport_.get(); }

  // The transport each controller starts when its view loads. Without one the bridge serves
  // in-process callers only.
  static void setPageTransportFactory(PageTransportFactory factory);

 protected:
  void viewDidLoad() override;
  // Starts the page transport; the default asks the installed factory for one.
  virtual void startPageTransport();

 private:
  std::shared_ptr<const Bundle> bundle_;
  Bridge bridge_;  // declared before the transport, which uses it until destroyed
  std::unique_ptr<PageTransport> transport_;
};

}  // namespace platform
