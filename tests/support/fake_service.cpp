/*
 * Runs a scripted HTTP server on one background thread. Each accepted socket becomes a Connection
 * that reads a request, passes it to the FakeService handler to choose a reply and record the
 * request, writes the answer, then reads again if the connection is kept alive. Test threads
 * script replies and inspect requests under a mutex, while stream totals are shared as atomics.
 * The acceptor must be listening, and the handler set, before the thread starts.
 */
#include "tests/support/fake_service.h"

#include <algorithm>
#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>

#include "platform/asio.h"

namespace testing_support {
namespace {

namespace asio = platform::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  // The size check comes first because std::equal reads as many characters from `b` as `a` has.
  // The casts matter because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& entry : headers) names.push_back(entry.first);
  return names;
}

platform::JSObject RecordedRequest::json() const {
  return platform::JSObject::parse(body, nullptr, false);
}

// Without a '?', find gives npos and substr keeps the whole target; "/a?key=k" gives "/a".
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

ScriptedReply ScriptedReply::serviceError(const std::string& message, int status) {
  return json({{"error", {{"code", status}, {"message", message}}}}, status);
}

// One connection at a time per coroutine-free handler: read a request, answer it, repeat.
struct StreamCounters {
  // Atomic because the server thread adds to them while a test thread reads them without the
  // mutex.
  std::atomic<std::size_t> bytes = 0;
  std::atomic<std::size_t> ended = 0;
};

// Nothing stores a Connection: each pending operation's callback holds a shared pointer to it, so
// it is destroyed, closing its socket, once no callback remains. The next read starts only after a
// response is written, so request_ stays valid while its answer is prepared.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Handler = std::function<void(RecordedRequest, std::function<void(ScriptedReply)>)>;

  Connection(tcp::socket socket, Handler handler, StreamCounters& counters)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        handler_(std::move(handler)),
        counters_(counters) {}

  void read() {
    // The request is reset for each message, but buffer_ is kept since it may already hold bytes
    // of the next one.
    request_ = {};
    http::async_read(socket_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->received();
                     });
  }

 private:
  void received() {
    RecordedRequest recorded;
    recorded.method = std::string(request_.method_string());
    recorded.target = std::string(request_.target());
    for (const auto& field : request_) {
      recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    recorded.body = request_.body();
    handler_(std::move(recorded),
             [self = shared_from_this()](ScriptedReply reply) { self->answer(std::move(reply)); });
  }

  // The first matching case wins: delay, drop, raw bytes, streamed body, then an ordinary
  // response. A dropped reply with a 50 ms delay therefore waits 50 ms and then closes.
  void answer(ScriptedReply reply) {
    if (reply.delay.count() > 0) {
      timer_.expires_after(reply.delay);
      timer_.async_wait([self = shared_from_this(), reply](beast::error_code ec) mutable {
        if (ec) return;
        // Clearing the delay lets the second call go past the timer branch; otherwise it would
        // wait again without end.
        reply.delay = std::chrono::milliseconds(0);
        self->answer(std::move(reply));
      });
      return;
    }
    if (reply.drop) return close();
    if (reply.raw) {
      // Asio does not copy the buffer, so the callback shares ownership of the bytes until the
      // write completes.
      auto bytes = std::make_shared<std::string>(std::move(*reply.raw));
      asio::async_write(
          socket_, asio::buffer(*bytes),
          [self = shared_from_this(), bytes](beast::error_code, std::size_t) { self->close(); });
      return;
    }
    if (reply.streamedBodyBytes > 0) {
      auto head = std::make_shared<std::string>(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(reply.streamedBodyBytes) + "\r\n\r\n");
      asio::async_write(socket_, asio::buffer(*head),
                        [self = shared_from_this(), head, left = reply.streamedBodyBytes](
                            beast::error_code ec, std::size_t) {
                          if (ec) return self->endStream();
                          self->stream(left);
                        });
      return;
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(reply.status));
    response->set(http::field::content_type, "application/json; charset=UTF-8");
    response->body() = std::move(reply.body);
    response->keep_alive(request_.keep_alive());
    // Sets Content-Length from the body, so it must follow the body assignment.
    response->prepare_payload();
    http::async_write(socket_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (response->keep_alive()) {
                          self->read();
                        } else {
                          beast::error_code ignored;
                          // Closing only the sending side marks the end of the response while the
                          // client can still read what was sent.
                          self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                        }
                      });
  }

  void close() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // Writes `left` more body bytes (a long run of blanks) until done or the client goes.
  void stream(std::size_t left) {
    // One static block serves every write, so large bodies need no matching memory. With 150000
    // bytes left, the writes are 65536, 65536 and 18928.
    static const std::string chunk(64 * 1024, ' ');
    if (left == 0) return endStream();
    const std::size_t size = std::min(left, chunk.size());
    asio::async_write(socket_, asio::buffer(chunk.data(), size),
                      [self = shared_from_this(), left](beast::error_code ec, std::size_t written) {
                        // Counted before the error check, so a partly completed write is included.
                        self->counters_.bytes += written;
                        if (ec) return self->endStream();
                        self->stream(left - written);
                      });
  }

  void endStream() {
    close();
    // Counted after closing, and also when writing the head or body fails, so a client that leaves
    // early still ends its stream.
    ++counters_.ended;
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  Handler handler_;
  StreamCounters& counters_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

struct FakeService::Server {
  // Declared first because the acceptor is built from it and must be destroyed before it.
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;
  Connection::Handler handler;
  StreamCounters counters;

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      // The connection gets its own copy of the handler but only a reference to the counters.
      std::make_shared<Connection>(std::move(socket), handler, counters)->read();
      accept();
    });
  }
};

FakeService::FakeService() : server_(std::make_unique<Server>()) {
  // Port 0 lets the system pick a free port, which is read back after binding.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  server_->acceptor.open(endpoint.protocol());
  server_->acceptor.set_option(asio::socket_base::reuse_address(true));
  server_->acceptor.bind(endpoint);
  server_->acceptor.listen();
  port_ = server_->acceptor.local_endpoint().port();
  server_->handler = [this](RecordedRequest request, std::function<void(ScriptedReply)> reply) {
    // The reply is chosen before the request is recorded, so a responder calling requests() does
    // not see the current one. Recording precedes answering, so a client holding its reply can
    // count on the request being listed.
    ScriptedReply scripted = replyFor(request);
    record(std::move(request));
    reply(std::move(scripted));
  };
  // Queued before the thread starts, because run() returns at once when there is no work.
  server_->accept();
  server_->thread = std::thread([this] { server_->context.run(); });
}

FakeService::~FakeService() {
  // Stopping abandons pending operations, and the join ensures no handler still uses this object
  // when its members are destroyed.
  server_->context.stop();
  server_->thread.join();
}

void FakeService::enqueue(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(reply));
}

void FakeService::setDefaultReply(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  defaultReply_ = std::move(reply);
}

void FakeService::setResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

ScriptedReply FakeService::replyFor(const RecordedRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it runs without the lock; a responder may then call enqueue() or requests()
    // without deadlocking on the mutex.
    responder = responder_;
  }
  if (responder) {
    if (auto reply = responder(request)) return std::move(*reply);
  }
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return defaultReply_;
  ScriptedReply reply = std::move(queue_.front());
  queue_.pop_front();
  return reply;
}

void FakeService::record(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can inspect it while the server thread records more.
  return requests_;
}

std::size_t FakeService::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t FakeService::streamedBytes() const { return server_->counters.bytes; }

std::size_t FakeService::streamsEnded() const { return server_->counters.ended; }

}  // namespace testing_support
