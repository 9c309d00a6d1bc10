// A page call's round trip through the page server's WebSocket (`getTenantId`: the bridge hands it
// to the main queue, the plugin answers, the answer goes back through the connection's queue)
// against a raw WebSocket echo of the same frame on the same server. The two alternate, so both
// see the same machine; the counters give median and p99 latency of each and their ratio.
//
//   build/bench/bridge_roundtrip_bench
#include <benchmark/benchmark.h>

// clang-format off
#include "platform/asio.h"
// clang-format on
#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "bench/echo_endpoint.h"
#include "platform/bridge/bridge.h"
#include "platform/bundle.h"
#include "platform/main_queue.h"
#include "platform/transport/page_server.h"
#include "service/default_core_app.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using platform::asio::ip::tcp;

// The app side: the plugin on a bridge (loaded from the demo bundle), the page server and a main
// thread running the main queue.
class App {
 public:
  App() {
    auto bundle = std::make_shared<const platform::Bundle>(
        platform::Bundle::atPath(std::filesystem::path(AUTHSHELL_SOURCE_DIR) / "bundle"));
    auto core = std::make_shared<service::DefaultCoreApp>(
        bundle, [](const service::Options&) { return std::unique_ptr<service::AuthClient>(); });
    bridge_.registerPlugin(std::make_shared<plugin::FirebaseAuthenticationPlugin>(core));
    platform::PageServerOptions options;
    options.publicDir = std::filesystem::temp_directory_path();
    options.runtimeDir = options.publicDir;
    options.webSockets["/echo"] = std::make_shared<bench::EchoEndpoint>();
    server_ = std::make_unique<platform::PageServer>(bridge_, options);
    server_->start();
    mainThread_ = std::thread([] {
      auto guard = platform::asio::make_work_guard(platform::mainQueue());
      platform::mainQueue().restart();
      platform::mainQueue().run();
    });
  }
  ~App() {
    platform::mainQueue().stop();
    mainThread_.join();
    server_->stop();
  }

  std::uint16_t port() const { return server_->port(); }
  const std::string& token() const { return server_->token(); }

 private:
  platform::Bridge bridge_;
  std::unique_ptr<platform::PageServer> server_;
  std::thread mainThread_;
};

// A blocking WebSocket client, like a page that waits for each answer.
class Client {
 public:
  Client(std::uint16_t port, const std::string& target) : ws_(context_) {
    ws_.next_layer().connect(tcp::endpoint(platform::asio::ip::address_v4::loopback(), port));
    ws_.next_layer().set_option(tcp::no_delay(true));
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
      request.set(beast::http::field::origin, origin);
    }));
    ws_.handshake("127.0.0.1", target);
    ws_.text(true);
  }

  std::string roundTrip(const std::string& frame) {
    ws_.write(platform::asio::buffer(frame));
    buffer_.clear();
    ws_.read(buffer_);
    return beast::buffers_to_string(buffer_.data());
  }

 private:
  platform::asio::io_context context_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * (samples.size() - 1));
  std::nth_element(samples.begin(), at, samples.end());
  return *at;
}

void BM_GetTenantIdAgainstEcho(benchmark::State& state) {
  App app;
  Client page(app.port(), "/bridge");
  page.roundTrip(R"({"type":"hello","token":")" + app.token() + R"("})");  // answered by ready
  Client echo(app.port(), "/echo");

  const std::string call = R"({"type":"call","callbackId":"1","pluginId":"FirebaseAuthentication",)"
                           R"("methodName":"getTenantId","options":{}})";
  std::vector<double> bridgeMicros, echoMicros;
  auto timed = [](auto&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  };
  for (int i = 0; i < 200; ++i) {  // warm both roads up
    page.roundTrip(call);
    echo.roundTrip(call);
  }
  for (auto _ : state) {
    bridgeMicros.push_back(timed([&] { benchmark::DoNotOptimize(page.roundTrip(call)); }));
    echoMicros.push_back(timed([&] { benchmark::DoNotOptimize(echo.roundTrip(call)); }));
  }
  const double bridgeMedian = percentile(bridgeMicros, 0.5);
  const double echoMedian = percentile(echoMicros, 0.5);
  state.counters["bridge_median_us"] = bridgeMedian;
  state.counters["bridge_p99_us"] = percentile(bridgeMicros, 0.99);
  state.counters["echo_median_us"] = echoMedian;
  state.counters["echo_p99_us"] = percentile(echoMicros, 0.99);
  state.counters["ratio_median"] = echoMedian > 0 ? bridgeMedian / echoMedian : 0;
  state.counters["ratio_p99"] = percentile(echoMicros, 0.99) > 0
                                    ? percentile(bridgeMicros, 0.99) / percentile(echoMicros, 0.99)
                                    : 0;
}
BENCHMARK(BM_GetTenantIdAgainstEcho)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
