// Sends HTTP requests with libcurl on a thread of its own (one curl multi handle), one fresh easy
// handle and one fresh connection per request, no retries, no redirects. TLS peers are always
// verified; plain "http" is allowed only for requests marked as going to the local emulator. The
// outcome is handed to the request's callback on the fetch thread; callers post it onward.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace service {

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

  HttpFetcher();
  ~HttpFetcher();  // abandons requests still running; their callbacks are not called
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  void fetch(HttpRequest request, Callback callback);

 private:
  struct Transfer;

  void run();
  void start(std::unique_ptr<Transfer> transfer);
  void finish(Transfer* transfer, int result);

  void* multi_ = nullptr;  // CURLM*
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> running_;  // fetch thread only
  std::thread thread_;
};

}  // namespace service
