// The token paths every account call goes through: decoding an ID token, handing out a valid
// stored token, and a refresh that a batch of concurrent callers share (one scripted token call
// per batch). Log lines go to a sink that drops them, so the numbers are the client's own.
// Run: build/bench/token_bench
#include <benchmark/benchmark.h>

#include "platform/bridge/logger.h"
#include "service/token/id_token.h"
#include "service/token/token_service.h"
#include "tests/support/base64url.h"

namespace {

using testing_support::base64UrlEncode;

// A token shaped like the service's: about 900 characters.
std::string serviceLikeToken(double expiresAt) {
  const platform::Json claims = {
      {"iss", "https://securetoken.google.com/demo-authshell"},
      {"aud", "demo-authshell"},
      {"auth_time", expiresAt - 3600},
      {"user_id", "6m0bsk9aUOOtTS4NvgfDK30xv7oW"},
      {"sub", "6m0bsk9aUOOtTS4NvgfDK30xv7oW"},
      {"iat", expiresAt - 3600},
      {"exp", expiresAt},
      {"email", "someone@example.com"},
      {"email_verified", false},
      {"firebase",
       {{"identities", {{"email", {"someone@example.com"}}}}, {"sign_in_provider", "password"}}}};
  return base64UrlEncode(R"({"alg":"RS256","kid":"0123456789abcdef","typ":"JWT"})") + "." +
         base64UrlEncode(claims.dump()) + "." + base64UrlEncode(std::string(256, '\x5a'));
}

struct QuietLog {
  QuietLog() {
    platform::logging::Log::shared().setSink([](platform::logging::Level, const std::string&) {});
  }
  ~QuietLog() { platform::logging::Log::shared().setSink(nullptr); }
};

double nowSeconds() { return service::secondsSince1970(std::chrono::system_clock::now()); }

void BM_DecodeIdToken(benchmark::State& state) {
  const std::string token = serviceLikeToken(nowSeconds() + 3600);
  for (auto _ : state) benchmark::DoNotOptimize(service::decodeIdToken(token));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * token.size()));
}
BENCHMARK(BM_DecodeIdToken);

void BM_ValidAccessToken(benchmark::State& state) {
  QuietLog quiet;
  platform::asio::io_context queue;
  const auto now = std::chrono::system_clock::now();
  auto service = service::TokenService::create(
      "uid", {serviceLikeToken(nowSeconds() + 3600), now + std::chrono::hours(1), "refresh"},
      queue.get_executor(), {});
  for (auto _ : state) benchmark::DoNotOptimize(service->validAccessToken());
}
BENCHMARK(BM_ValidAccessToken);

// `range(0)` callers ask for a due token at once; one token call answers all of them.
void BM_MergedRefresh(benchmark::State& state) {
  QuietLog quiet;
  platform::asio::io_context queue;
  const std::string renewed = serviceLikeToken(nowSeconds() + 3600);
  std::size_t calls = 0;
  service::TokenService::Hooks hooks;
  // The reply arrives later, as the service's does: every caller has joined the refresh by then.
  hooks.call = [&](const std::optional<std::string>&,
                   service::Completion<service::TokenReply> done) {
    ++calls;
    platform::asio::post(queue, [&renewed, done = std::move(done)] {
      done(service::Outcome<service::TokenReply>::success(
          {renewed, "3600", std::nullopt, "refresh"}));
    });
  };
  hooks.tokensChanged = [](service::TokenService&) { return service::Outcome<void>::success(); };
  const auto callers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto service = service::TokenService::create(
        "uid", {"expired", std::chrono::system_clock::now(), "refresh"}, queue.get_executor(),
        hooks);
    state.ResumeTiming();
    int answered = 0;
    for (int i = 0; i < callers; ++i) {
      service->fetchAccessToken(false,
                                [&](service::Outcome<service::FetchedToken>) { ++answered; });
    }
    queue.restart();
    queue.run();
    if (answered != callers) state.SkipWithError("a caller was not answered");
  }
  state.counters["token calls per batch"] =
      benchmark::Counter(static_cast<double>(calls) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * callers);
}
BENCHMARK(BM_MergedRefresh)->Arg(2)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
