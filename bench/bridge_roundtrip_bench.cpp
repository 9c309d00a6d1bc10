// A page call through the page server's WebSocket (`getTenantId`: the plugin answers at once on the
// main queue) against a raw WebSocket echo of the same frame on the same server and executor. The
// two alternate, so both see the same machine. Three measures, each as a ratio to the echo:
//
//   BM_RoundTrip      one call at a time: median and p99 latency
//   BM_InFlight64     64 calls in flight (a new one as each answer arrives): calls per second
//   BM_Allocations    heap allocations per call, in the whole process (client included)
//
//   build/bench/bridge_roundtrip_bench            (scripts/bench runs it idle and under load)
#include <benchmark/benchmark.h>

// clang-format off
#include "platform/asio.h"
// clang-format on
#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "bench/allocation_counter.h"
#include "bench/echo_endpoint.h"
#include "bench/process_cpu.h"
#include "platform/bridge/bridge.h"
#include "platform/bundle.h"
#include "platform/main_queue.h"
#include "platform/transport/page_server.h"
#include "service/app/default_core_app.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using platform::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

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
    platform::mainQueue().restart();
    platform::mainQueue().poll();  // lets the closed connections go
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
    ws_.handshake("127.0.0.1:" + std::to_string(port), target);
    ws_.text(true);
  }

  void write(const std::string& frame) { ws_.write(platform::asio::buffer(frame)); }
  void read() {
    buffer_.clear();
    ws_.read(buffer_);
  }
  void roundTrip(const std::string& frame) {
    write(frame);
    read();
  }

 private:
  platform::asio::io_context context_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

// The app with a page that said hello and an echo client beside it.
struct Roads {
  App app;
  Client page{app.port(), "/bridge"};
  Client echo{app.port(), "/echo"};
  const std::string call =
      R"({"type":"call","callbackId":"1","pluginId":"FirebaseAuthentication",)"
      R"("methodName":"getTenantId","options":{}})";

  Roads() {
    page.roundTrip(R"({"type":"hello","token":")" + app.token() + R"("})");  // answered by ready
    for (int i = 0; i < 500; ++i) {  // warm both roads up
      page.roundTrip(call);
      echo.roundTrip(call);
    }
  }
};

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * (samples.size() - 1));
  std::nth_element(samples.begin(), at, samples.end());
  return *at;
}

double micros(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

double ratio(double bridge, double echo) { return echo > 0 ? bridge / echo : 0; }

void BM_RoundTrip(benchmark::State& state) {
  Roads roads;
  std::vector<double> bridge, echo;
  for (auto _ : state) {
    auto start = Clock::now();
    roads.page.roundTrip(roads.call);
    auto middle = Clock::now();
    roads.echo.roundTrip(roads.call);
    echo.push_back(micros(Clock::now() - middle));
    bridge.push_back(micros(middle - start));
  }
  state.counters["bridge_p50_us"] = percentile(bridge, 0.5);
  state.counters["bridge_p99_us"] = percentile(bridge, 0.99);
  state.counters["echo_p50_us"] = percentile(echo, 0.5);
  state.counters["echo_p99_us"] = percentile(echo, 0.99);
  state.counters["ratio_p50"] = ratio(percentile(bridge, 0.5), percentile(echo, 0.5));
  state.counters["ratio_p99"] = ratio(percentile(bridge, 0.99), percentile(echo, 0.99));
}
BENCHMARK(BM_RoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// `calls` calls through `client` with `inFlight` of them outstanding; the time they took.
Clock::duration pipelined(Client& client, const std::string& frame, int calls, int inFlight) {
  auto start = Clock::now();
  for (int i = 0; i < inFlight; ++i) client.write(frame);
  for (int answered = 0; answered < calls; ++answered) {
    client.read();
    if (answered + inFlight < calls) client.write(frame);
  }
  return Clock::now() - start;
}

void BM_InFlight64(benchmark::State& state) {
  Roads roads;
  constexpr int kCalls = 2000;
  Clock::duration bridge{}, echo{};
  double bridgeCpu = 0, echoCpu = 0;  // seconds, of both threads (client included)
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const double start = bench::processCpuSeconds();
    bridge += pipelined(roads.page, roads.call, kCalls, 64);
    const double middle = bench::processCpuSeconds();
    echo += pipelined(roads.echo, roads.call, kCalls, 64);
    echoCpu += bench::processCpuSeconds() - middle;
    bridgeCpu += middle - start;
    ++rounds;
  }
  const auto microsPerCall = [&](double seconds) {
    return seconds * 1e6 / static_cast<double>(rounds * kCalls);
  };
  state.counters["bridge_cpu_us_per_call"] = microsPerCall(bridgeCpu);
  state.counters["echo_cpu_us_per_call"] = microsPerCall(echoCpu);
  const double seconds = 1e-6;
  const double bridgeRate = static_cast<double>(rounds * kCalls) / (micros(bridge) * seconds);
  const double echoRate = static_cast<double>(rounds * kCalls) / (micros(echo) * seconds);
  state.counters["bridge_calls_per_s"] = bridgeRate;
  state.counters["echo_calls_per_s"] = echoRate;
  state.counters["ratio_rate"] = ratio(bridgeRate, echoRate);
}
BENCHMARK(BM_InFlight64)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Allocations(benchmark::State& state) {
  Roads roads;
  constexpr int kCalls = 1000;
  std::uint64_t bridge = 0, echo = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    auto before = bench::allocationCount();
    for (int i = 0; i < kCalls; ++i) roads.page.roundTrip(roads.call);
    auto middle = bench::allocationCount();
    for (int i = 0; i < kCalls; ++i) roads.echo.roundTrip(roads.call);
    echo += bench::allocationCount() - middle;
    bridge += middle - before;
    ++rounds;
  }
  const auto perCall = [&](std::uint64_t count) {
    return static_cast<double>(count) / static_cast<double>(rounds * kCalls);
  };
  state.counters["bridge_allocs_per_call"] = perCall(bridge);
  state.counters["echo_allocs_per_call"] = perCall(echo);
  state.counters["ratio_allocs"] = ratio(perCall(bridge), perCall(echo));
}
BENCHMARK(BM_Allocations)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
