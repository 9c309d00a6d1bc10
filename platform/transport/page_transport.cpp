/*
 * Builds the page server for a bridge view controller and wraps it in a transport object that owns
 * it. The factory gathers the options from the bundle, the launch settings, the environment and
 * the registered endpoints, starts the server, then writes the run file and prints the page
 * address. When the port flag is malformed or the server does not start, the reason is logged, a
 * flag is set and the app is told to terminate. The current server is also kept in a plain
 * pointer, through which sendToPage() reaches the page without a transport at hand.
 */
#include "platform/transport/page_transport.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

#include "platform/app_environment.h"
#include "platform/bridge/logger.h"
#include "platform/transport/page_server.h"
#include "platform/transport/run_file.h"
#include "platform/ui/application.h"

#ifndef AUTHSHELL_PAGE_RUNTIME_DIR
// A relative path, so without a build setting the folder is looked up from the working directory.
#define AUTHSHELL_PAGE_RUNTIME_DIR "web"
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> failed{false};

// The app is of no use without its page: it says why and ends.
std::unique_ptr<PageTransport> fail(const std::string& why) {
  Logger::shared().log("[bridge] " + why + " The app stops.");
  // Set before terminate(), so that code running during termination already sees the failure.
  failed = true;
  if (auto application = UIApplication::shared()) application->terminate();
  return nullptr;
}

// The page server of the app's bridge, while it serves (main thread only).
PageServer* appPageServer = nullptr;

class PageServerTransport : public PageTransport {
 public:
  PageServerTransport(std::unique_ptr<PageServer> server, fs::path dataFolder)
      : server_(std::move(server)), dataFolder_(std::move(dataFolder)) {
    appPageServer = server_.get();
  }

  ~PageServerTransport() override {
    // A transport made later may have taken over the pointer; then it stays.
    if (appPageServer == server_.get()) appPageServer = nullptr;
    server_->stop();
    removeRunFile(dataFolder_, server_->token());
  }

 private:
  std::unique_ptr<PageServer> server_;
  fs::path dataFolder_;
};

std::optional<std::uint16_t> portNumber(std::string_view text) {
  // Five digits keep the value at 99999 or less, so the sum cannot overflow before the range
  // check: "65536" is refused there, while "00080" gives 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

JSObject pageConfiguration() {
  JSObject configuration = JSObject::object();
  const char* emulator = std::getenv("AUTHSHELL_EMULATOR");
  // An unset and an empty variable both mean no emulator, without a log line.
  if (!emulator || !*emulator) return configuration;
  if (auto entry = emulatorEntry(emulator)) {
    configuration["emulator"] = std::move(*entry);
  } else {
    Logger::shared().log(
        "[bridge] AUTHSHELL_EMULATOR is not of the form HOST:PORT; the page is not told of an "
        "emulator.");
  }
  return configuration;
}

void openIntoTheApp(const std::string& url) {
  if (auto application = UIApplication::shared()) application->openURLContexts({{url, {}}});
}

}  // namespace

std::optional<JSObject> emulatorEntry(std::string_view address) {
  // The last colon is the one before the port: "[::1]:9099" splits into "[::1]" and "9099".
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  auto port = portNumber(address.substr(colon + 1));
  // portNumber() accepts 0, which asks for a free port when listening but is nothing to connect
  // to.
  if (!port || *port == 0) return std::nullopt;
  if (host.front() == '[') {
    // "[]" has size 2 and is refused; "[::1]" becomes "::1".
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 literal needs its brackets
  }
  return JSObject{{"host", host}, {"port", *port}};
}

fs::path pageRuntimeFolder(const fs::path& bundleFolder) {
  std::error_code error;
  // With the error code, a missing folder gives false instead of an exception.
  if (fs::is_directory(bundleFolder / "runtime", error)) return bundleFolder / "runtime";
  return AUTHSHELL_PAGE_RUNTIME_DIR;
}

std::unique_ptr<PageTransport> makePageServerTransport(BridgeViewController& controller) {
  const LaunchSettings settings = launchSettings();
  PageServerOptions options;
  options.publicDir = controller.bundle().bundlePath() / "public";
  options.runtimeDir = pageRuntimeFolder(controller.bundle().bundlePath());
  options.pageConfig = pageConfiguration();
  options.controlEndpoints = registeredControlEndpoints();
  options.controlEndpoints["open-url"] = openUrlEndpoint(openIntoTheApp);
  options.messageTypes = registeredPageMessageTypes();
  options.pageReady = runPageReadySteps;
  if (auto port = settings.flag("port")) {
    auto number = portNumber(*port);
    if (!number) return fail("--port takes a number from 0 to 65535.");
    options.port = *number;
  }

  auto server = std::make_unique<PageServer>(controller.bridge(), std::move(options));
  if (!server->start()) return fail("The page cannot be served.");
  // Port and token are read back from the server, as the options may have left both for it to
  // choose.
  RunFile runFile{server->port(), server->token(), static_cast<long>(::getpid())};
  writeRunFile(settings.dataFolder, runFile);
  // std::endl flushes, so a process reading the output through a pipe gets the line at once.
  std::cout << "Page: " << server->pageUrl() << std::endl;
  return std::make_unique<PageServerTransport>(std::move(server), settings.dataFolder);
}

bool pageTransportFailed() { return failed; }

bool sendToPage(std::string frame) {
  return appPageServer && appPageServer->sendToPage(std::move(frame));
}

std::optional<std::uint16_t> parsePort(std::string_view text) { return portNumber(text); }

void installPageServerTransport() {
  BridgeViewController::setPageTransportFactory(makePageServerTransport);
}

}  // namespace platform
