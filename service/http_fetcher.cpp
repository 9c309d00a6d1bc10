#include "service/http_fetcher.h"

#include <curl/curl.h>

#include <algorithm>

namespace service {
namespace {

// libcurl's global state is set up once per process, before the first handle.
void initCurlOnce() {
  static const bool initialized = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialized;
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

struct HttpFetcher::Transfer {
  HttpRequest request;
  Callback callback;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string received;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

HttpFetcher::HttpFetcher() {
  initCurlOnce();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

HttpFetcher::~HttpFetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  thread_.join();
  for (auto& transfer : running_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
  }
  running_.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpFetcher::fetch(HttpRequest request, Callback callback) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->callback = std::move(callback);
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpFetcher::start(std::unique_ptr<Transfer> transfer) {
  const HttpRequest& request = transfer->request;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    HttpResponse response;
    response.error = "The HTTP client could not be set up.";
    transfer->callback(std::move(response));
    return;
  }
  transfer->easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.allowPlainHttp ? "http,https" : "https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // No session reuse between fetches.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->received);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

  // The caller's headers, in order; curl's own "Accept" and "Expect" are suppressed.
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
  }
  transfer->headerList = curl_slist_append(transfer->headerList, "Accept:");
  transfer->headerList = curl_slist_append(transfer->headerList, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_multi_add_handle(static_cast<CURLM*>(multi_), easy);
  running_.push_back(std::move(transfer));
}

void HttpFetcher::finish(Transfer* transfer, int result) {
  HttpResponse response;
  if (result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    response.data = std::move(transfer->received);
    if (status >= 300) response.error = "HTTP status " + std::to_string(status);
  } else {
    const char* text = transfer->errorText[0] != '\0'
                           ? transfer->errorText
                           : curl_easy_strerror(static_cast<CURLcode>(result));
    response.error = text;
  }
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const auto& owned) { return owned.get() == transfer; });
  std::unique_ptr<Transfer> owned = std::move(*it);
  running_.erase(it);
  owned->callback(std::move(response));
}

void HttpFetcher::run() {
  auto* multi = static_cast<CURLM*>(multi_);
  for (;;) {
    std::deque<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      arrived.swap(incoming_);
    }
    for (auto& transfer : arrived) start(std::move(transfer));

    int active = 0;
    curl_multi_perform(multi, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      finish(transfer, message->data.result);
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace service
