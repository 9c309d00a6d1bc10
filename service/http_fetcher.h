// Sends HTTP requests with libcurl on the client's work queue: curl's multi-socket interface runs
// on the queue's own executor, so a reply and the request that follows it stay on one thread. One
// fresh easy handle and one fresh connection per request, no retries, no redirects. TLS peers are
// always verified; plain "http" is allowed only for requests marked as going to the local
// emulator. A reply whose body or headers pass their cap is cut off and fails as a transport
// error, so no reply can take more memory than that. The outcome is handed to the request's
// callback on the work queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/asio.h"

namespace service {

// The largest reply body and header block the client reads; the service's replies are a few KiB.
inline constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxReplyHeaderBytes = 64 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{60000};
  bool allowPlainHttp = false;  // emulator mode
};

// What came back: reply data (with its status), a transport error, or both (an HTTP status of 300
// or more arrives as data plus an error).
struct HttpResponse {
  std::optional<std::string> data;
  long status = 0;
  std::optional<std::string> error;
};

class HttpFetcher {
 public:
  using Callback = std::function<void(HttpResponse)>;

  // Runs on the thread that runs `queue`. It is destroyed on that thread or while `queue` is not
  // running, before `queue` itself.
  explicit HttpFetcher(platform::asio::io_context& queue);
  ~HttpFetcher();  // abandons requests still running; their callbacks are not called
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // From any thread; the request starts on the work queue (at once when called there).
  void fetch(HttpRequest request, Callback callback);

 private:
  struct Transfer;
  struct Socket;
  friend struct CurlCallbacks;

  void start(std::unique_ptr<Transfer> transfer);
  // curl's socket callback: `what` is the directions curl waits for on `fd`, or removal.
  void socketChanged(int fd, int what);
  // curl's timer callback: act on time-outs after `milliseconds` (negative: no timer).
  void timerChanged(long milliseconds);
  void watch(const std::shared_ptr<Socket>& socket);
  void wait(const std::shared_ptr<Socket>& socket, bool forWrite);
  void act(int fd, int events);
  void finishDone();

  platform::asio::io_context& queue_;
  platform::asio::steady_timer timer_;
  // Counts curl's timer changes, so that a zero timer handed to the queue and then replaced finds
  // itself stale; its handler holds `alive_` weakly, as the fetcher may be gone when it runs.
  std::uint64_t timerChanges_ = 0;
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  void* multi_ = nullptr;  // CURLM*
  std::unordered_map<int, std::shared_ptr<Socket>> sockets_;
  std::vector<std::unique_ptr<Transfer>> running_;
};

}  // namespace service
