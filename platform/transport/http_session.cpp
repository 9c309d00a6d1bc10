/*
 * Serves one HTTP connection as a loop: read parses a request, onRead chooses between upgrade and
 * route, the chosen method builds a response, and send writes it and then reads again or closes
 * the sending side. Pending reads and writes hold a shared pointer to the session, which keeps it
 * alive while they run. Plain requests go to control endpoints, the page configuration or static
 * files. An upgrade hands the socket to a WebSocket session and starts no further read, which ends
 * the loop here.
 */
#include "platform/transport/http_session.h"

#include <boost/beast/websocket.hpp>
#include <cctype>

#include "platform/bridge/logger.h"
#include "platform/main_queue.h"
#include "platform/transport/launch_token.h"
#include "platform/transport/page_server_state.h"
#include "platform/transport/page_session.h"
#include "platform/transport/static_files.h"

namespace platform {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using ErrorCode = beast::error_code;

namespace {

constexpr std::size_t kMaxRequestBody = 64 * 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr std::string_view kControlPrefix = "/system/";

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

bool hasBearerToken(std::string_view authorization, const std::string& token) {
  constexpr std::string_view kScheme = "Bearer ";
  // The prefix test comes first, so substr never starts past the end. The scheme ignores case:
  // "bearer abc" leaves "abc" to compare.
  return startsWithCaseless(authorization, kScheme) &&
         tokensEqual(authorization.substr(kScheme.size()), token);
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket&& socket, std::shared_ptr<PageServerState> state)
    : stream_(std::move(socket)), state_(std::move(state)) {}

void HttpSession::run() {
  // weak_from_this needs a shared pointer that already owns the session, so this cannot move into
  // the constructor.
  state_->connections.add(weak_from_this());
  read();
}

void HttpSession::shutDown() {
  ErrorCode ignored;
  // Closing makes a pending read or write finish with an error, and its handler then starts no new
  // read.
  stream_.socket().close(ignored);
}

void HttpSession::read() {
  // A parser reads a single message, so each request gets a new one. buffer_ stays, as it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->body_limit(kMaxRequestBody);
  stream_.expires_after(kHttpTimeout);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](ErrorCode error, std::size_t) { self->onRead(error); });
}

void HttpSession::onRead(ErrorCode error) {
  // The client closed its side between requests: a normal end, not a failure.
  if (error == http::error::end_of_stream) return shutdownSend();
  if (error == http::error::body_limit) {
    // There is no complete request to answer, so a blank HTTP/1.1 one stands in for it. Keep-alive
    // is off because the rest of the body is still unread and would be taken for the next request.
    Request request;
    request.version(11);
    request.keep_alive(false);
    return send(textResponse(request, http::status::payload_too_large, "Request too large.\n"));
  }
  if (error || state_->stopped) return;
  Request request = parser_->release();
  // Upgrades are split off first, so route can tell a plain request to a WebSocket address that it
  // needs one.
  if (websocket::is_upgrade(request)) return upgrade(std::move(request));
  route(request);
}

void HttpSession::route(Request& request) {
  std::string_view target = view(request.target());
  // Drops the query and fragment: "/a.js?v=1" becomes "/a.js". With neither, find_first_of gives
  // npos and the whole target stays.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  // Ahead of the method check below, which would turn away the POST that control requests use.
  if (path.starts_with(kControlPrefix)) return control(request, path.substr(kControlPrefix.size()));
  if (path == "/bridge" || state_->options.webSockets.contains(std::string(path))) {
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
        textResponse(request, http::status::ok, state_->options.pageConfig.dump() + "\n");
    response.set(http::field::content_type, "application/json");
    return send(std::move(response));
  }
  // The addresses above are matched as sent; just file paths are decoded. A path that cannot be
  // decoded leaves file empty and ends in the same 404 as a missing file.
  std::optional<std::string> decoded = percentDecodePath(path);
  std::optional<std::filesystem::path> file;
  if (decoded && decoded->starts_with("/runtime/")) {
    // Cuts the 8 characters of "/runtime" and keeps the slash: "/runtime/a.js" becomes "/a.js".
    file = resolveStaticFile(state_->options.runtimeDir, decoded->substr(8));
  } else if (decoded) {
    file = resolveStaticFile(state_->options.publicDir, *decoded);
  }
  if (!file) return send(textResponse(request, http::status::not_found, "Not found.\n"));
  sendFile(request, *file);
}

void HttpSession::sendFile(const Request& request, const std::filesystem::path& file) {
  http::file_body::value_type body;
  ErrorCode error;
  body.open(file.c_str(), beast::file_mode::scan, error);
  if (error) return send(textResponse(request, http::status::not_found, "Not found.\n"));
  // Taken before the body is moved into the response below.
  const auto size = body.size();
  // The file is opened for HEAD too, so the answer gives the length a GET would have, with no
  // body.
  if (request.method() == http::verb::head) {
    http::response<http::empty_body> response{http::status::ok, request.version()};
    setCommonFields(response, request.keep_alive(), contentTypeFor(file));
    response.content_length(size);
    return send(std::move(response));
  }
  // The body owns an open file and can only be moved, so it is constructed in place.
  http::response<http::file_body> response{std::piecewise_construct,
                                           std::make_tuple(std::move(body)),
                                           std::make_tuple(http::status::ok, request.version())};
  setCommonFields(response, request.keep_alive(), contentTypeFor(file));
  response.content_length(size);
  send(std::move(response));
}

// POST /system/<name>: the launch token first, so that a stranger learns nothing of the names.
void HttpSession::control(const Request& request, std::string_view name) {
  ErrorCode ignored;
  // If the address cannot be read, the endpoint is a default one, which is not loopback, and the
  // request is refused.
  const bool loopback = stream_.socket().remote_endpoint(ignored).address().is_loopback();
  if (!loopback || !hasBearerToken(view(request[http::field::authorization]), state_->token)) {
    logLine("[bridge] Refused a control request without the launch token.");
    auto response = textResponse(request, http::status::unauthorized, "Unauthorized.\n");
    response.set(http::field::www_authenticate, "Bearer");
    return send(std::move(response));
  }
  auto endpoint = state_->options.controlEndpoints.find(std::string(name));
  if (endpoint == state_->options.controlEndpoints.end()) {
    return send(textResponse(request, http::status::not_found, "Not found.\n"));
  }
  if (request.method() != http::verb::post) {
    auto response = textResponse(request, http::status::method_not_allowed, "");
    response.set(http::field::allow, "POST");
    return send(std::move(response));
  }
  // The next request is read once this one is answered, which may be later.
  ControlReply reply([weak = weak_from_this(), version = request.version(),
                      keepAlive = request.keep_alive()](ControlAnswer answer) {
    auto answerOnMain = [weak, version, keepAlive, answer = std::move(answer)]() mutable {
      if (auto self = weak.lock()) self->answerControl(version, keepAlive, std::move(answer));
    };
    // A reply may come from any thread; the session is touched on the main queue alone.
    asio::dispatch(mainQueue(), std::move(answerOnMain));
  });
  try {
    endpoint->second(request.body(), reply);
  } catch (...) {
    logLine("[bridge] The control endpoint \"" + std::string(name) +
            "\" failed with an exception.");
    // Dropped if the handler had already answered before it threw.
    reply(500, "The endpoint failed.\n");
  }
}

// Takes the version and keep-alive flag as values, because the request itself is not kept for the
// reply.
void HttpSession::answerControl(unsigned version, bool keepAlive, ControlAnswer answer) {
  // The server may have stopped between the request and its answer.
  if (state_->stopped) return;
  const auto status = static_cast<http::status>(answer.status);
  TextResponse response{status, version};
  setCommonFields(response, keepAlive, "text/plain; charset=utf-8");
  // A 204 response must not have a body, so a message given with it is left out.
  if (status != http::status::no_content) response.body() = std::move(answer.message);
  response.prepare_payload();
  send(std::move(response));
}

void HttpSession::upgrade(Request request) {
  const std::string target(view(request.target()));
  // The whole target is compared, query included, unlike in route.
  auto other = state_->options.webSockets.find(target);
  if (target != "/bridge" && other == state_->options.webSockets.end()) {
    return send(textResponse(request, http::status::not_found, "Not found.\n"));
  }
  // Browsers send the origin of the page that opens the socket, so this turns away pages served
  // from elsewhere. A request without the header compares as empty.
  if (view(request[http::field::origin]) != state_->origin) {
    logLine("[bridge] Refused a page connection from a foreign origin.");
    return send(textResponse(request, http::status::forbidden, "Forbidden.\n"));
  }
  // The HTTP timeout must not carry over to a connection that may stay open for long.
  stream_.expires_never();
  // A registered handler is tried first, so one registered as "/bridge" would take the place of
  // PageSession.
  if (other != state_->options.webSockets.end()) {
    other->second->accept(stream_.release_socket(), std::move(request));
  } else {
    std::make_shared<PageSession>(stream_.release_socket(), state_)->accept(std::move(request));
  }
}

template <typename Body>
void HttpSession::setCommonFields(http::response<Body>& response, bool keepAlive,
                                  std::string_view contentType) {
  response.set(http::field::content_type, beastView(contentType));
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(keepAlive);
}

HttpSession::TextResponse HttpSession::textResponse(const Request& request, http::status status,
                                                    std::string text) {
  TextResponse response{status, request.version()};
  setCommonFields(response, request.keep_alive(), "text/plain; charset=utf-8");
  response.body() = std::move(text);
  // Sets the content length from the body, so it has to follow the assignment.
  response.prepare_payload();
  return response;
}

template <typename Body>
void HttpSession::send(http::response<Body> response) {
  // The write refers to the message until it completes, so the handler shares ownership of it.
  auto shared = std::make_shared<http::response<Body>>(std::move(response));
  http::async_write(stream_, *shared,
                    [self = shared_from_this(), shared](ErrorCode error, std::size_t) {
                      // need_eof is true when keep-alive is off: the end of the connection then
                      // marks the end of the exchange. Otherwise the next request is read, not
                      // before this response is written.
                      if (error || shared->need_eof()) return self->shutdownSend();
                      self->read();
                    });
}

void HttpSession::shutdownSend() {
  ErrorCode ignored;
  // Closes just the sending side, so the client can still receive what was written; the socket
  // itself closes with the session.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace platform
