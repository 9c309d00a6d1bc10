// The page transport the bridge's view controller starts: the loopback page server for the
// controller's bridge, serving the bundle's `public/` folder. When the server listens it writes the
// run file into the data folder and prints the page address on standard output as one line,
//   Page: http://127.0.0.1:PORT/#token=TOKEN
// URLs posted to POST /system/open-url are opened into the app, as the system would open them; the
// control endpoints and page message types registered with the app are added to the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge/bridge_view_controller.h"
#include "platform/json.h"

namespace platform {

// Installs the page server as the transport of every bridge view controller.
void installPageServerTransport();
// Whether a page server could not start (the app then terminates and should exit with failure).
bool pageTransportFailed();

// Sends a frame to the page connected to the app's bridge (main queue); false when none is.
bool sendToPage(std::string frame);

// A port number "0" to "65535".
std::optional<std::uint16_t> parsePort(std::string_view text);

// The transport for `controller`, set up from the launch settings (`--port`, the data folder) and
// the environment (`AUTHSHELL_EMULATOR`). Null, with a log line, when it cannot serve the page.
std::unique_ptr<PageTransport> makePageServerTransport(BridgeViewController& controller);

// The page configuration's emulator entry for an address "HOST:PORT" ("[IPv6]:PORT" for IPv6
// literals): {"host":HOST,"port":PORT}. Nothing when the address is not of that form.
std::optional<JSObject> emulatorEntry(std::string_view address);

// Where the page runtime is served from: the bundle's `runtime/` folder when it has one, else the
// runtime folder of the source tree the app was built from.
std::filesystem::path pageRuntimeFolder(const std::filesystem::path& bundleFolder);

}  // namespace platform
