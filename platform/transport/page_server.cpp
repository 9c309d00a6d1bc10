#include "platform/transport/page_server.h"

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bridge/logger.h"
#include "platform/device/device_endpoint.h"
#include "platform/main_queue.h"
#include "platform/transport/bridge_messages.h"
#include "platform/transport/launch_token.h"
#include "platform/transport/static_files.h"

namespace platform {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

namespace {

constexpr std::size_t kMaxRequestBody = 64 * 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(30);
// Close code (application range) telling a page that a newer page took its place.
constexpr std::uint16_t kReplacedCloseCode = 4000;

void logLine(std::string_view line) { Logger::shared().log(line); }

// Beast of Boost 1.74 has its own string_view.
std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view beastView(std::string_view text) { return {text.data(), text.size()}; }

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The text form of a callback id, for the bridge's plugin call.
std::string callbackIdText(const CallbackId& callbackId) {
  return callbackId.is_string() ? callbackId.get<std::string>() : callbackId.dump();
}

}  // namespace

class PageSession;

// What the main queue (and plugins notifying from any thread) hold of a page connection: they send
// through it without keeping the connection alive, and nothing is sent once the server stopped.
class PageLink {
 public:
  explicit PageLink(Bridge::ListenerOwner owner) : owner_(owner) {}

  Bridge::ListenerOwner owner() const { return owner_; }
  void attach(std::weak_ptr<PageSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
  }
  void send(std::string text);
  void close(std::uint16_t code, std::string reason);
  // After this returns nothing more reaches the connection's executor.
  void sever() {
    std::lock_guard lock(mutex_);
    session_.reset();
  }

 private:
  template <typename Work>
  void post(Work work);

  const Bridge::ListenerOwner owner_;
  std::mutex mutex_;
  std::weak_ptr<PageSession> session_;
};

struct PageServerCore {
  PageServerCore(Bridge& bridgeIn, PageServerOptions optionsIn)
      : bridge(bridgeIn), options(std::move(optionsIn)) {}

  // --- Main queue only -------------------------------------------------------------------------
  void pageAuthenticated(const std::shared_ptr<PageLink>& link);
  void pageClosed(const std::shared_ptr<PageLink>& link);
  void handleMessage(const std::shared_ptr<PageLink>& link, PageMessage message);
  void openUrl(const std::string& url);
  void disconnectPage();

  // --- Any thread ------------------------------------------------------------------------------
  std::shared_ptr<PageLink> newLink();
  void severLinks();

  Bridge& bridge;
  const PageServerOptions options;
  std::string token;
  std::string origin;  // the page's own origin, "http://127.0.0.1:PORT"
  std::uint16_t port = 0;
  std::atomic<bool> stopped{false};
  std::shared_ptr<PageLink> currentPage;  // main queue only

 private:
  void dispatchCall(const std::shared_ptr<PageLink>& link, CallMessage& message);
  void addListener(const std::shared_ptr<PageLink>& link, AddListenerMessage& message);
  bool knowsPlugin(const std::shared_ptr<PageLink>& link, const CallbackId& callbackId,
                   const std::string& pluginId);

  std::mutex linksMutex_;
  std::vector<std::weak_ptr<PageLink>> links_;
  Bridge::ListenerOwner nextOwner_ = 1;
};

struct PageServerIo {
  asio::io_context context{1};
  tcp::acceptor acceptor{context};
  std::thread thread;
};

// ---------------------------------------------------------------------------------------------
// A page's WebSocket: hello first, then bridge messages; answers and events leave through a
// bounded queue. Runs on its own strand.

class PageSession : public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(tcp::socket&& socket, std::shared_ptr<PageServerCore> core)
      : ws_(std::move(socket)), core_(std::move(core)), helloTimer_(ws_.get_executor()) {}

  void accept(http::request<http::string_body> request) {
    link_ = core_->newLink();
    link_->attach(weak_from_this());
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(core_->options.maxFrameBytes);
    ws_.text(true);
    beast::get_lowest_layer(ws_).expires_never();
    ws_.async_accept(request, [self = shared_from_this()](ErrorCode error) {
      if (error) return;
      self->startHelloTimer();
      self->read();
    });
  }

  asio::any_io_executor executor() { return ws_.get_executor(); }

  // Queues a text frame for the page (on the strand).
  void queue(std::string text) {
    if (closing_) return;
    queuedBytes_ += text.size();
    outbox_.push_back(std::move(text));
    if (queuedBytes_ > core_->options.maxQueuedBytes) {
      logLine("[bridge] Disconnected the page: it does not read what the bridge sends.");
      drop();
      return;
    }
    if (!writing_) writeNext();
  }

  // Closes the connection with a close frame after the frame being written (on the strand).
  void closePage(websocket::close_reason reason) {
    if (closing_) return;
    closing_ = true;
    helloTimer_.cancel();
    dropQueued();
    if (writing_) {
      pendingClose_ = std::move(reason);
    } else {
      ws_.async_close(reason, [self = shared_from_this()](ErrorCode) {});
    }
  }

 private:
  void startHelloTimer() {
    helloTimer_.expires_after(core_->options.helloTimeout);
    helloTimer_.async_wait([self = shared_from_this()](ErrorCode error) {
      if (error || self->authenticated_) return;
      logLine("[bridge] Closed a page connection that sent no hello in time.");
      self->closePage(websocket::close_code::policy_error);
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](ErrorCode error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(ErrorCode error) {
    if (error) {
      ended();
      return;
    }
    const bool text = ws_.got_text();
    PageMessage message = readPageMessage(beast::buffers_to_string(buffer_.data()));
    buffer_.consume(buffer_.size());
    if (closing_) return read();

    if (!authenticated_) {
      auto* hello = std::get_if<HelloMessage>(&message);
      if (!text || !hello || !tokensEqual(hello->token, core_->token)) {
        logLine("[bridge] Closed a page connection whose first message was not a valid hello.");
        closePage(websocket::close_code::policy_error);
        return read();  // to take the peer's close frame
      }
      authenticated_ = true;
      helloTimer_.cancel();
      postToMain([core = core_, link = link_] { core->pageAuthenticated(link); });
      return read();
    }

    if (!text) {
      queue(errorMessage(nullptr, "The bridge takes JSON text frames only."));
    } else if (std::holds_alternative<HelloMessage>(message)) {
      queue(errorMessage(nullptr, "The page has already said hello."));
    } else if (auto* malformed = std::get_if<MalformedMessage>(&message)) {
      queue(errorMessage(malformed->callbackId, malformed->problem));
    } else {
      postToMain([core = core_, link = link_, message = std::move(message)]() mutable {
        core->handleMessage(link, std::move(message));
      });
    }
    read();
  }

  void writeNext() {
    writing_ = true;
    ws_.async_write(
        asio::buffer(outbox_.front()),
        [self = shared_from_this()](ErrorCode error, std::size_t) { self->onWrite(error); });
  }

  void onWrite(ErrorCode error) {
    writing_ = false;
    if (error) return;  // the read side sees the end of the connection
    queuedBytes_ -= outbox_.front().size();
    outbox_.pop_front();
    if (pendingClose_) {
      ws_.async_close(*pendingClose_, [self = shared_from_this()](ErrorCode) {});
      pendingClose_.reset();
      return;
    }
    if (!closing_ && !outbox_.empty()) writeNext();
  }

  // Forgets queued frames, keeping the one being written.
  void dropQueued() {
    while (outbox_.size() > (writing_ ? 1u : 0u)) {
      queuedBytes_ -= outbox_.back().size();
      outbox_.pop_back();
    }
  }

  // Tears the connection down without a close handshake.
  void drop() {
    closing_ = true;
    helloTimer_.cancel();
    dropQueued();
    beast::get_lowest_layer(ws_).close();
  }

  void ended() {
    if (ended_) return;
    ended_ = true;
    closing_ = true;
    helloTimer_.cancel();
    if (authenticated_) postToMain([core = core_, link = link_] { core->pageClosed(link); });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<PageServerCore> core_;
  std::shared_ptr<PageLink> link_;
  asio::steady_timer helloTimer_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  std::size_t queuedBytes_ = 0;
  bool authenticated_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool ended_ = false;
  std::optional<websocket::close_reason> pendingClose_;
};

template <typename Work>
void PageLink::post(Work work) {
  std::lock_guard lock(mutex_);
  auto session = session_.lock();
  if (!session) return;
  asio::post(session->executor(), [session, work = std::move(work)]() mutable { work(*session); });
}

void PageLink::send(std::string text) {
  post([text = std::move(text)](PageSession& session) mutable { session.queue(std::move(text)); });
}

void PageLink::close(std::uint16_t code, std::string reason) {
  post([code, reason = std::move(reason)](PageSession& session) {
    session.closePage(websocket::close_reason(static_cast<websocket::close_code>(code), reason));
  });
}

// ---------------------------------------------------------------------------------------------
// The raw echo used as the yardstick of the round-trip benchmark.

class EchoSession : public std::enable_shared_from_this<EchoSession> {
 public:
  explicit EchoSession(tcp::socket&& socket) : ws_(std::move(socket)) {}

  void accept(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    beast::get_lowest_layer(ws_).expires_never();
    ws_.async_accept(request, [self = shared_from_this()](ErrorCode error) {
      if (!error) self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](ErrorCode error, std::size_t) {
      if (error) return;
      self->ws_.text(self->ws_.got_text());
      self->ws_.async_write(self->buffer_.data(), [self](ErrorCode writeError, std::size_t) {
        if (writeError) return;
        self->buffer_.consume(self->buffer_.size());
        self->read();
      });
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

// ---------------------------------------------------------------------------------------------
// One HTTP connection: static files, the page configuration, the control endpoint, and the
// upgrade to the bridge's WebSocket.

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<PageServerCore> core)
      : stream_(std::move(socket)), core_(std::move(core)) {}

  void run() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  using Request = http::request<http::string_body>;

  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxRequestBody);
    stream_.expires_after(kHttpTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](ErrorCode error, std::size_t) { self->onRead(error); });
  }

  void onRead(ErrorCode error) {
    if (error == http::error::end_of_stream) return shutdown();
    if (error == http::error::body_limit) {
      Request request;
      request.version(11);
      request.keep_alive(false);
      return send(textResponse(request, http::status::payload_too_large, "Request too large.\n"));
    }
    if (error) return;
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    route(request);
  }

  void route(const Request& request) {
    std::string_view target = view(request.target());
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path == "/system/open-url") return openUrl(request);
    if (path == "/system/device") return replaceDevice(request);
    if (path == "/bridge" || path == "/echo") {
      return send(textResponse(request, http::status::upgrade_required,
                               "This address takes a WebSocket.\n"));
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      auto response = textResponse(request, http::status::method_not_allowed, "");
      response.set(http::field::allow, "GET, HEAD");
      return send(std::move(response));
    }
    if (path == "/config.json") {
      auto response =
          textResponse(request, http::status::ok, core_->options.pageConfig.dump() + "\n");
      response.set(http::field::content_type, "application/json");
      return send(std::move(response));
    }
    std::optional<std::string> decoded = percentDecodePath(path);
    std::optional<std::filesystem::path> file;
    if (decoded && decoded->starts_with("/runtime/")) {
      file = resolveStaticFile(core_->options.runtimeDir, decoded->substr(8));
    } else if (decoded) {
      file = resolveStaticFile(core_->options.publicDir, *decoded);
    }
    if (!file) return send(textResponse(request, http::status::not_found, "Not found.\n"));
    sendFile(request, *file);
  }

  void sendFile(const Request& request, const std::filesystem::path& file) {
    http::file_body::value_type body;
    ErrorCode error;
    body.open(file.c_str(), beast::file_mode::scan, error);
    if (error) return send(textResponse(request, http::status::not_found, "Not found.\n"));
    const auto size = body.size();
    if (request.method() == http::verb::head) {
      http::response<http::empty_body> response{http::status::ok, request.version()};
      setCommonFields(response, request, contentTypeFor(file));
      response.content_length(size);
      return send(std::move(response));
    }
    http::response<http::file_body> response{std::piecewise_construct,
                                             std::make_tuple(std::move(body)),
                                             std::make_tuple(http::status::ok, request.version())};
    setCommonFields(response, request, contentTypeFor(file));
    response.content_length(size);
    send(std::move(response));
  }

  // The checks of every control endpoint: the launch token as bearer token, then POST. False after
  // answering the request when one fails.
  bool controlRequestAllowed(const Request& request, std::string_view what) {
    std::string_view authorization = view(request[http::field::authorization]);
    constexpr std::string_view kScheme = "Bearer ";
    if (!startsWithCaseless(authorization, kScheme) ||
        !tokensEqual(authorization.substr(kScheme.size()), core_->token)) {
      logLine("[bridge] Refused " + std::string(what) + " request without the launch token.");
      auto response = textResponse(request, http::status::unauthorized, "Unauthorized.\n");
      response.set(http::field::www_authenticate, "Bearer");
      send(std::move(response));
      return false;
    }
    if (request.method() != http::verb::post) {
      auto response = textResponse(request, http::status::method_not_allowed, "");
      response.set(http::field::allow, "POST");
      send(std::move(response));
      return false;
    }
    return true;
  }

  void openUrl(const Request& request) {
    if (!controlRequestAllowed(request, "an open-url")) return;
    Json body = Json::parse(request.body(), nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("url") || !body["url"].is_string()) {
      return send(textResponse(request, http::status::bad_request,
                               "The body must be a JSON object with \"url\" as a string.\n"));
    }
    postToMain([core = core_, url = body["url"].get<std::string>()] { core->openUrl(url); });
    send(textResponse(request, http::status::no_content, ""));
  }

  void replaceDevice(const Request& request) {
    if (!controlRequestAllowed(request, "a device")) return;
    const ControlReply reply = replaceDeviceProfile(request.body());
    send(textResponse(request, static_cast<http::status>(reply.status), reply.text));
  }

  void upgrade(Request request) {
    std::string_view target = view(request.target());
    const bool echo = core_->options.echoEndpoint && target == "/echo";
    if (target != "/bridge" && !echo) {
      return send(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    if (view(request[http::field::origin]) != core_->origin) {
      logLine("[bridge] Refused a page connection from a foreign origin.");
      return send(textResponse(request, http::status::forbidden, "Forbidden.\n"));
    }
    stream_.expires_never();
    if (echo) {
      std::make_shared<EchoSession>(stream_.release_socket())->accept(std::move(request));
    } else {
      std::make_shared<PageSession>(stream_.release_socket(), core_)->accept(std::move(request));
    }
  }

  template <typename Body>
  void setCommonFields(http::response<Body>& response, const Request& request,
                       std::string_view contentType) {
    response.set(http::field::content_type, beastView(contentType));
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
  }

  http::response<http::string_body> textResponse(const Request& request, http::status status,
                                                 std::string text) {
    http::response<http::string_body> response{status, request.version()};
    setCommonFields(response, request, "text/plain; charset=utf-8");
    response.body() = std::move(text);
    response.prepare_payload();
    return response;
  }

  template <typename Body>
  void send(http::response<Body> response) {
    auto shared = std::make_shared<http::response<Body>>(std::move(response));
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](ErrorCode error, std::size_t) {
                        if (error || shared->need_eof()) return self->shutdown();
                        self->read();
                      });
  }

  void shutdown() {
    ErrorCode ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<PageServerCore> core_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// ---------------------------------------------------------------------------------------------
// The bridge side, on the main queue.

std::shared_ptr<PageLink> PageServerCore::newLink() {
  std::lock_guard lock(linksMutex_);
  std::erase_if(links_, [](const std::weak_ptr<PageLink>& link) { return link.expired(); });
  auto link = std::make_shared<PageLink>(nextOwner_++);
  links_.push_back(link);
  return link;
}

void PageServerCore::severLinks() {
  std::lock_guard lock(linksMutex_);
  for (const auto& weak : links_) {
    if (auto link = weak.lock()) link->sever();
  }
  links_.clear();
}

void PageServerCore::pageAuthenticated(const std::shared_ptr<PageLink>& link) {
  if (stopped) return;
  if (currentPage) {
    logLine("[bridge] A newer page replaced the connected page.");
    bridge.removeListenersOf(currentPage->owner());
    currentPage->close(kReplacedCloseCode, "Replaced by a newer page.");
  }
  currentPage = link;
  link->send(readyMessage(bridge.plugins()));
  SystemSheets::shared().attachPage(
      [link](const SheetRequest& request) { link->send(sheetMessage(request)); });
}

void PageServerCore::pageClosed(const std::shared_ptr<PageLink>& link) {
  if (stopped || currentPage != link) return;
  bridge.removeListenersOf(link->owner());
  currentPage.reset();
  SystemSheets::shared().detachPage();
}

void PageServerCore::disconnectPage() {
  if (!currentPage) return;
  bridge.removeListenersOf(currentPage->owner());
  currentPage.reset();
  SystemSheets::shared().detachPage();
}

void PageServerCore::handleMessage(const std::shared_ptr<PageLink>& link, PageMessage message) {
  // A replaced page's last messages find nobody.
  if (stopped || currentPage != link) return;
  if (auto* call = std::get_if<CallMessage>(&message)) return dispatchCall(link, *call);
  if (auto* add = std::get_if<AddListenerMessage>(&message)) return addListener(link, *add);
  if (auto* sheet = std::get_if<SheetAnswerMessage>(&message)) {
    if (auto problem = SystemSheets::shared().answer(sheet->sheetId, sheet->answer)) {
      logLine("[bridge] " + *problem);
    }
    return;
  }
  if (auto* remove = std::get_if<RemoveListenerMessage>(&message)) {
    if (!knowsPlugin(link, remove->callbackId, remove->pluginId)) return;
    bridge.removeListener(remove->pluginId, remove->listenerId, link->owner());
    link->send(successMessage(remove->callbackId, std::nullopt));
    return;
  }
  if (auto* removeAll = std::get_if<RemoveAllListenersMessage>(&message)) {
    if (!knowsPlugin(link, removeAll->callbackId, removeAll->pluginId)) return;
    bridge.removeAllListeners(removeAll->pluginId, link->owner());
    link->send(successMessage(removeAll->callbackId, std::nullopt));
  }
}

bool PageServerCore::knowsPlugin(const std::shared_ptr<PageLink>& link,
                                 const CallbackId& callbackId, const std::string& pluginId) {
  if (bridge.plugin(pluginId)) return true;
  link->send(errorMessage(callbackId, "No plugin named \"" + pluginId + "\" is registered."));
  return false;
}

void PageServerCore::dispatchCall(const std::shared_ptr<PageLink>& link, CallMessage& message) {
  // Exactly one answer per call, whether from the plugin or from the guard below.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto sink = [link, answered, callbackId = message.callbackId](const CallAnswer& answer) {
    if (!answered->exchange(true)) link->send(resultMessage(callbackId, answer));
  };
  Bridge::CallStatus status = Bridge::CallStatus::kDispatched;
  try {
    status = bridge.call(message.pluginId, message.methodName, callbackIdText(message.callbackId),
                         std::move(message.options), sink);
  } catch (...) {
    logLine("[bridge] A plugin method failed with an exception: " + message.pluginId + "." +
            message.methodName);
    sink({CallAnswer::Kind::kReject, std::nullopt, "The plugin failed to handle the call.",
          std::nullopt});
    return;
  }
  if (status == Bridge::CallStatus::kUnknownPlugin) {
    knowsPlugin(link, message.callbackId, message.pluginId);
  } else if (status == Bridge::CallStatus::kUnknownMethod) {
    link->send(errorMessage(
        message.callbackId,
        "The plugin \"" + message.pluginId + "\" has no method \"" + message.methodName + "\"."));
  }
}

void PageServerCore::addListener(const std::shared_ptr<PageLink>& link,
                                 AddListenerMessage& message) {
  if (!knowsPlugin(link, message.callbackId, message.pluginId)) return;
  // Retained events are handed over inside addListener; they wait until the page has the result
  // with the listener id, so the page always hears of its listener before the listener's events.
  struct Gate {
    std::mutex mutex;
    bool open = false;
    std::vector<std::string> held;
  };
  auto gate = std::make_shared<Gate>();
  auto listener = [link, gate, pluginId = message.pluginId,
                   eventName = message.eventName](const JSObject& data) {
    std::string event = eventMessage(pluginId, eventName, data);
    std::lock_guard lock(gate->mutex);
    if (gate->open) {
      link->send(std::move(event));
    } else {
      gate->held.push_back(std::move(event));
    }
  };
  std::string listenerId =
      bridge.addListener(message.pluginId, message.eventName, listener, link->owner());
  std::lock_guard lock(gate->mutex);
  link->send(successMessage(message.callbackId, JSObject{{"listenerId", listenerId}}));
  for (auto& event : gate->held) link->send(std::move(event));
  gate->held.clear();
  gate->open = true;
}

void PageServerCore::openUrl(const std::string& url) {
  if (stopped || !options.openUrl) return;
  try {
    options.openUrl(url);
  } catch (...) {
    logLine("[bridge] Opening a URL into the app failed with an exception.");
  }
}

// ---------------------------------------------------------------------------------------------

namespace {

void acceptNext(tcp::acceptor& acceptor, asio::io_context& context,
                std::shared_ptr<PageServerCore> core) {
  acceptor.async_accept(asio::make_strand(context), [&acceptor, &context, core](
                                                        ErrorCode error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      ErrorCode ignored;
      socket.set_option(tcp::no_delay(true), ignored);  // small frames, each awaited by the page
      std::make_shared<HttpSession>(std::move(socket), core)->run();
    }
    acceptNext(acceptor, context, core);
  });
}

}  // namespace

PageServer::PageServer(Bridge& bridge, PageServerOptions options)
    : core_(std::make_shared<PageServerCore>(bridge, std::move(options))) {}

PageServer::~PageServer() { stop(); }

bool PageServer::start() {
  if (io_) return true;
  if (!core_->options.token.empty()) {
    core_->token = core_->options.token;
  } else if (auto token = newLaunchToken()) {
    core_->token = std::move(*token);
  } else {
    logLine("[bridge] Could not draw a launch token; the page server does not start.");
    return false;
  }

  auto io = std::make_unique<PageServerIo>();
  ErrorCode error;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), core_->options.port);
  io->acceptor.open(endpoint.protocol(), error);
  if (!error) io->acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) io->acceptor.bind(endpoint, error);
  if (!error) io->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    logLine("[bridge] The page server cannot listen on 127.0.0.1:" +
            std::to_string(core_->options.port) + ": " + error.message());
    return false;
  }
  core_->port = io->acceptor.local_endpoint().port();
  core_->origin = "http://127.0.0.1:" + std::to_string(core_->port);

  acceptNext(io->acceptor, io->context, core_);
  io->thread = std::thread([context = &io->context] { context->run(); });
  io_ = std::move(io);
  return true;
}

void PageServer::stop() {
  if (!io_) return;
  core_->stopped = true;
  core_->severLinks();
  core_->disconnectPage();
  io_->context.stop();
  if (io_->thread.joinable()) io_->thread.join();
  io_.reset();  // closes every connection
}

std::uint16_t PageServer::port() const { return core_->port; }

const std::string& PageServer::token() const { return core_->token; }

std::string PageServer::pageUrl() const {
  return "http://127.0.0.1:" + std::to_string(core_->port) + "/#token=" + core_->token;
}

}  // namespace platform
