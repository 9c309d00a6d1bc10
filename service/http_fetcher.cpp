#include "service/http_fetcher.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <string_view>

namespace service {
namespace {

namespace asio = platform::asio;

// libcurl's global state is set up once per process, before the first handle.
void initCurlOnce() {
  static const bool initialized = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialized;
}

std::string sizeText(std::size_t bytes) {
  return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                    : std::to_string(bytes / 1024) + " KiB";
}

}  // namespace

struct HttpFetcher::Transfer {
  HttpRequest request;
  Callback callback;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string received;
  std::size_t headerBytes = 0;
  bool headersEnded = false;  // the blank line after the headers arrived
  std::optional<std::string> cutOff;  // why the reply was abandoned part-way
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

// A socket curl has asked about, watched on the work queue. The descriptor is curl's: it is
// released, never closed, when curl lets go of it.
struct HttpFetcher::Socket {
  Socket(asio::io_context& queue, int socketFd) : fd(socketFd), descriptor(queue) {}
  int fd;
  asio::posix::stream_descriptor descriptor;
  int what = 0;                      // CURL_POLL_IN / OUT / INOUT
  bool waiting[2] = {false, false};  // read, write
  bool gone = false;
};

// The C callbacks libcurl calls, handed on to the fetcher.
struct CurlCallbacks {
  static size_t body(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<HttpFetcher::Transfer*>(target);
    const size_t bytes = size * count;
    if (transfer->received.size() + bytes > kMaxReplyBytes) {
      transfer->cutOff = "The reply is larger than " + sizeText(kMaxReplyBytes) + ".";
      return 0;  // ends the transfer with a write error
    }
    transfer->received.append(data, bytes);
    return bytes;
  }
  static size_t header(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<HttpFetcher::Transfer*>(target);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    transfer->headersEnded = line == "\r\n" || line == "\n";
    transfer->headerBytes += bytes;
    if (transfer->headerBytes > kMaxReplyHeaderBytes) {
      transfer->cutOff =
          "The reply's headers are larger than " + sizeText(kMaxReplyHeaderBytes) + ".";
      return 0;
    }
    return bytes;
  }
  static int socket(CURL*, curl_socket_t fd, int what, void* fetcher, void*) {
    static_cast<HttpFetcher*>(fetcher)->socketChanged(fd, what);
    return 0;
  }
  static int timer(CURLM*, long milliseconds, void* fetcher) {
    static_cast<HttpFetcher*>(fetcher)->timerChanged(milliseconds);
    return 0;
  }
};

HttpFetcher::HttpFetcher(asio::io_context& queue) : queue_(queue), timer_(queue) {
  initCurlOnce();
  auto* multi = curl_multi_init();
  multi_ = multi;
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, CurlCallbacks::socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, CurlCallbacks::timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

HttpFetcher::~HttpFetcher() {
  auto* multi = static_cast<CURLM*>(multi_);
  timer_.cancel();
  for (auto& transfer : running_) curl_multi_remove_handle(multi, transfer->easy);
  running_.clear();
  curl_multi_cleanup(multi);
  for (auto& [fd, socket] : sockets_) {
    socket->gone = true;
    socket->descriptor.release();
  }
}

void HttpFetcher::fetch(HttpRequest request, Callback callback) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->callback = std::move(callback);
  asio::dispatch(queue_,
                 [this, transfer = std::move(transfer)]() mutable { start(std::move(transfer)); });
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
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CurlCallbacks::body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, CurlCallbacks::header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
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

  running_.push_back(std::move(transfer));
  // curl answers with a timer of zero through `timerChanged`, which starts the transfer.
  curl_multi_add_handle(static_cast<CURLM*>(multi_), easy);
}

void HttpFetcher::socketChanged(int fd, int what) {
  auto found = sockets_.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (found == sockets_.end()) return;
    found->second->gone = true;
    found->second->descriptor.release();  // cancels its waits; curl closes the socket
    sockets_.erase(found);
    return;
  }
  if (found == sockets_.end()) {
    auto socket = std::make_shared<Socket>(queue_, fd);
    boost::system::error_code error;
    socket->descriptor.assign(fd, error);
    if (error) return;  // not watchable: curl's own time-out ends the transfer
    found = sockets_.emplace(fd, std::move(socket)).first;
  }
  found->second->what = what;
  watch(found->second);
}

void HttpFetcher::watch(const std::shared_ptr<Socket>& socket) {
  if ((socket->what & CURL_POLL_IN) != 0) wait(socket, false);
  if ((socket->what & CURL_POLL_OUT) != 0) wait(socket, true);
}

void HttpFetcher::wait(const std::shared_ptr<Socket>& socket, bool forWrite) {
  if (socket->waiting[forWrite]) return;
  socket->waiting[forWrite] = true;
  const int event = forWrite ? CURL_CSELECT_OUT : CURL_CSELECT_IN;
  auto ready = [this, weak = std::weak_ptr<Socket>(socket), forWrite,
                event](const boost::system::error_code& error) {
    const auto watched = weak.lock();
    if (!watched || watched->gone) return;
    watched->waiting[forWrite] = false;
    if (error) return;
    act(watched->fd, event);
    if (!watched->gone) watch(watched);
  };
  // The reactor reports edges, and curl may leave data unread: a socket that is ready already is
  // acted on without waiting for a new edge.
  pollfd probe{socket->fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  if (::poll(&probe, 1, 0) > 0) {
    asio::post(queue_, [ready] { ready({}); });
    return;
  }
  socket->descriptor.async_wait(
      forWrite ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
      std::move(ready));
}

void HttpFetcher::timerChanged(long milliseconds) {
  const std::uint64_t change = ++timerChanges_;
  if (milliseconds <= 0) timer_.cancel();
  if (milliseconds < 0) return;
  if (milliseconds == 0) {
    // "At once" (curl's answer to every new request and reply) is the queue's next turn: through
    // the timer it would cost two re-arms of the timer and one more wake-up of the reactor.
    asio::post(queue_, [this, alive = std::weak_ptr<const bool>(alive_), change] {
      if (alive.expired() || change != timerChanges_) return;
      act(CURL_SOCKET_TIMEOUT, 0);
    });
    return;
  }
  timer_.expires_after(std::chrono::milliseconds(milliseconds));
  timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;  // cancelled, replaced, or the fetcher is gone
    act(CURL_SOCKET_TIMEOUT, 0);
  });
}

void HttpFetcher::act(int fd, int events) {
  int running = 0;
  curl_multi_socket_action(static_cast<CURLM*>(multi_), fd, events, &running);
  finishDone();
}

void HttpFetcher::finishDone() {
  auto* multi = static_cast<CURLM*>(multi_);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    const CURLcode result = message->data.result;
    HttpResponse response;
    if (transfer->cutOff) {
      response.error = *transfer->cutOff;
    } else if (result == CURLE_OK && !transfer->headersEnded) {
      // curl takes a connection closed inside the headers for a reply without a body.
      response.error = "The connection closed before the reply's headers ended.";
    } else if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      response.status = status;
      response.data = std::move(transfer->received);
      if (status >= 300) response.error = "HTTP status " + std::to_string(status);
    } else {
      response.error =
          transfer->errorText[0] != '\0' ? transfer->errorText : curl_easy_strerror(result);
    }
    curl_multi_remove_handle(multi, transfer->easy);
    auto it = std::find_if(running_.begin(), running_.end(),
                           [&](const auto& owned) { return owned.get() == transfer; });
    std::unique_ptr<Transfer> owned = std::move(*it);
    running_.erase(it);
    owned->callback(std::move(response));
  }
}

}  // namespace service
