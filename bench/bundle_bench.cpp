// Start-up reading: the demo bundle's Info.plist and bridge configuration, and the default options
// built and checked from its service configuration file. Run: build/bench/bundle_bench
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/bridge/bridge_view_controller.h"
#include "platform/bundle.h"
#include "service/app/default_core_app.h"

namespace {

const std::filesystem::path kDemoBundle = std::filesystem::path(AUTHSHELL_SOURCE_DIR) / "bundle";

void BM_OpenDemoBundle(benchmark::State& state) {
  for (auto _ : state) {
    auto bundle = platform::Bundle::atPath(kDemoBundle);
    benchmark::DoNotOptimize(bundle.urlSchemes());
  }
}
BENCHMARK(BM_OpenDemoBundle);

void BM_ReadBridgeConfiguration(benchmark::State& state) {
  const auto bundle = platform::Bundle::atPath(kDemoBundle);
  for (auto _ : state) benchmark::DoNotOptimize(platform::readBridgeConfiguration(bundle));
}
BENCHMARK(BM_ReadBridgeConfiguration);

void BM_ConfigureDefaultApp(benchmark::State& state) {
  auto bundle = std::make_shared<const platform::Bundle>(platform::Bundle::atPath(kDemoBundle));
  for (auto _ : state) {
    service::DefaultCoreApp app(bundle, nullptr);
    auto options = app.defaultOptions();
    benchmark::DoNotOptimize(app.configure(*options));
  }
}
BENCHMARK(BM_ConfigureDefaultApp);

}  // namespace

BENCHMARK_MAIN();
