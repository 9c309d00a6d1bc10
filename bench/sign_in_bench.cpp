// `signInWithEmailAndPassword` end to end through the plugin (the page call on the in-process
// bridge, "verifyPassword" and "getAccountInfo" on the wire, the keychain write, the two events)
// against the same two requests made with raw libcurl calls, both against the local
// Authentication emulator in one run. Prints the medians and p99 of both roads and their ratios,
// the context switches and the process's CPU time of each road per sign-in (medians) and the
// peak memory.
//
//   dir=$(mktemp -d); export AUTHSHELL_EMULATOR=$(scripts/emulator start "$dir")
//   build/bench/sign_in_bench; scripts/emulator stop "$dir"
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "bench/process_cpu.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/logger.h"
#include "platform/main_queue.h"
#include "service/app/core_app.h"
#include "service/client/auth.h"

namespace {

const char* kApiKey = "bench-api-key";
const char* kAppId = "1:1234567890:ios:abcdef0123";
const char* kPassword = "bench-secret-1";

std::string emulator() {
  const char* address = std::getenv("AUTHSHELL_EMULATOR");
  return address != nullptr ? address : "";
}

std::string v3Url(const std::string& endpoint) {
  return "http://" + emulator() + "/www.googleapis.com/identitytoolkit/v3/relyingparty/" +
         endpoint + "?key=" + kApiKey;
}

size_t collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// One POST with a fresh handle, as the client sends it; the reply body.
std::string rawPost(const std::string& url, const std::string& body) {
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  std::string reply;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_perform(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return reply;
}

std::string benchEmail() {
  static const std::string email = [] {
    const std::string address = "bench-" + std::to_string(::getpid()) + "@example.com";
    rawPost(v3Url("signupNewUser"),
            platform::Json{{"email", address}, {"password", kPassword}, {"returnSecureToken", true}}
                .dump());
    return address;
  }();
  return email;
}

// The core app of the benchmark: the real client, configured for the emulator.
// Runs the main queue until `done` holds, handler by handler (the answer is seen at once).
template <typename Done>
void runMainQueueUntil(Done done) {
  auto& queue = platform::mainQueue();
  if (queue.stopped()) queue.restart();
  auto guard = platform::asio::make_work_guard(queue);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    queue.run_one_for(std::chrono::milliseconds(100));
    if (queue.stopped()) queue.restart();
  }
}

class BenchCoreApp : public service::CoreApp {
 public:
  explicit BenchCoreApp(const std::filesystem::path& dataFolder) {
    service::Options options;
    options.dictionary = {{"API_KEY", kApiKey}, {"GOOGLE_APP_ID", kAppId}};
    service::ClientEnvironment environment;
    environment.bundleIdentifier = "dev.authshell.bench";
    environment.dataDirectory = dataFolder;
    client_ = service::Auth::create(options, environment);
    const auto address = emulator();
    const auto colon = address.rfind(':');
    (void)client_->useEmulator(address.substr(0, colon), std::stoi(address.substr(colon + 1)));
  }
  bool hasDefaultApp() const override { return true; }
  std::optional<service::Options> defaultOptions() override { return std::nullopt; }
  service::Outcome<void> configure(const service::Options&) override {
    return service::Outcome<void>::success();
  }
  service::AuthClient* auth() override { return client_.get(); }

 private:
  std::unique_ptr<service::Auth> client_;
};

// The plugin's side: the page call on the in-process bridge, answered and both events heard.
class PluginRoad {
 public:
  PluginRoad()
      : folder_(std::filesystem::temp_directory_path() /
                ("authshell-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    core_ = std::make_shared<BenchCoreApp>(folder_);
    bridge_.registerPlugin(std::make_shared<plugin::FirebaseAuthenticationPlugin>(core_));
    for (const char* name : {"authStateChange", "idTokenChange"}) {
      bridge_.addListener("FirebaseAuthentication", name,
                          [this](const platform::JSObject&) { ++events_; });
    }
    platform::drainMainQueue();
  }
  ~PluginRoad() { std::filesystem::remove_all(folder_); }

  bool signIn(const std::string& email) {
    bool answered = false;
    bool resolved = false;
    const int eventsBefore = events_;
    bridge_.call("FirebaseAuthentication", "signInWithEmailAndPassword",
                 std::to_string(++callback_), {{"email", email}, {"password", kPassword}},
                 [&](const platform::CallAnswer& answer) {
                   answered = true;
                   resolved = answer.kind == platform::CallAnswer::Kind::kResolve;
                 });
    // The answer, then both events (the ID token is read after the state event).
    runMainQueueUntil([&] { return answered && events_ >= eventsBefore + 2; });
    return resolved && events_ >= eventsBefore + 2;
  }

  void signOut() {
    (void)core_->auth()->signOut();
    platform::drainMainQueue();
  }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<BenchCoreApp> core_;
  platform::Bridge bridge_;
  int events_ = 0;
  int callback_ = 0;
};

// The raw side: the same two requests with fresh libcurl handles on the calling thread.
bool rawSignIn(const std::string& signInBody) {
  const auto reply =
      platform::Json::parse(rawPost(v3Url("verifyPassword"), signInBody), nullptr, false);
  if (!reply.is_object() || !reply.contains("idToken")) return false;
  const auto account =
      rawPost(v3Url("getAccountInfo"), platform::Json{{"idToken", reply["idToken"]}}.dump());
  benchmark::DoNotOptimize(account);
  return true;
}

// Context switches of the whole process so far (voluntary ones are mostly threads going to sleep
// and being woken).
double contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// The value below which `fraction` of the samples lie (0.5: the median).
double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }
double ratio(double plugin, double raw) { return raw > 0 ? plugin / raw : 0; }

// Both roads in one loop, alternating, so that both meet the same load on the machine. The
// iteration time is the plugin's; the counters give both medians and their ratio.
void BM_SignInPluginVersusRawCurl(benchmark::State& state) {
  // The plugin's log lines (one per sign-out's ID-token change) are not part of the measure.
  platform::logging::Log::shared().setSink([](platform::logging::Level, const std::string&) {});
  PluginRoad plugin;
  const std::string email = benchEmail();
  const std::string signInBody = platform::Json{
      {"email", email},
      {"password", kPassword},
      {"returnSecureToken", true},
      {"clientType",
       "CLIENT_TYPE_IOS"}}.dump();
  std::vector<double> pluginMs;
  std::vector<double> rawMs;
  std::vector<double> pluginSwitches;
  std::vector<double> rawSwitches;
  std::vector<double> pluginCpuMs;
  std::vector<double> rawCpuMs;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const double switchesBefore = contextSwitches();
    const double cpuBefore = bench::processCpuSeconds();
    const auto rawStart = Clock::now();
    const bool rawDone = rawSignIn(signInBody);
    const auto rawEnd = Clock::now();
    const double switchesBetween = contextSwitches();
    const double cpuBetween = bench::processCpuSeconds();
    const bool pluginDone = plugin.signIn(email);
    const auto pluginEnd = Clock::now();
    pluginCpuMs.push_back((bench::processCpuSeconds() - cpuBetween) * 1e3);
    rawCpuMs.push_back((cpuBetween - cpuBefore) * 1e3);
    pluginSwitches.push_back(contextSwitches() - switchesBetween);
    rawSwitches.push_back(switchesBetween - switchesBefore);
    if (!rawDone || !pluginDone) {
      state.SkipWithError("a sign-in failed");
      break;
    }
    rawMs.push_back(std::chrono::duration<double, std::milli>(rawEnd - rawStart).count());
    pluginMs.push_back(std::chrono::duration<double, std::milli>(pluginEnd - rawEnd).count());
    state.SetIterationTime(std::chrono::duration<double>(pluginEnd - rawEnd).count());
    plugin.signOut();
  }
  platform::logging::Log::shared().setSink(nullptr);
  const double plugin50 = median(pluginMs);
  const double raw50 = median(rawMs);
  const double plugin99 = percentile(pluginMs, 0.99);
  const double raw99 = percentile(rawMs, 0.99);
  state.counters["plugin_ms"] = plugin50;
  state.counters["raw_ms"] = raw50;
  state.counters["ratio"] = ratio(plugin50, raw50);
  state.counters["plugin_p99_ms"] = plugin99;
  state.counters["raw_p99_ms"] = raw99;
  state.counters["ratio_p99"] = ratio(plugin99, raw99);
  state.counters["plugin_csw"] = median(pluginSwitches);
  state.counters["raw_csw"] = median(rawSwitches);
  state.counters["plugin_cpu_ms"] = median(pluginCpuMs);
  state.counters["raw_cpu_ms"] = median(rawCpuMs);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_SignInPluginVersusRawCurl)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (emulator().empty()) {
    std::cerr << "AUTHSHELL_EMULATOR is not set; start the emulator first (see README).\n";
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
