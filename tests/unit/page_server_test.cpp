// The page server against a real WebSocket client: the hello and origin rules, the message set,
// error answers, frame and queue caps, one page at a time, retained events, the control endpoint
// and static files. The client runs on the main queue, which the test drives.
#include <gtest/gtest.h>

// clang-format off
#include "platform/asio.h"
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/bridge/bridge.h"
#include "platform/bridge/logger.h"
#include "platform/device/device_profile.h"
#include "platform/main_queue.h"
#include "platform/device/device_endpoint.h"
#include "platform/sheets/sheet_messages.h"
#include "platform/sheets/system_sheets.h"
#include "platform/transport/launch_token.h"
#include "platform/transport/page_server.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using platform::Bridge;
using platform::JSObject;
using platform::PageServer;
using platform::PageServerOptions;
using platform::PluginCallPtr;
using platform::PluginMethod;
using platform::runMainQueueUntil;
using platform::asio::ip::tcp;

// The launch token that start() gives to the server. Several refused tokens below differ from it
// in the last character alone, so a comparison of just the beginning would let them through.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

// A plugin whose methods show each kind of answer.
class TestPlugin : public platform::Plugin {
 public:
  std::string identifier() const override { return "TestPlugin"; }
  // Messages address the plugin by this name, as "pluginId":"Test", and not by identifier().
  std::string jsName() const override { return "Test"; }
  const std::vector<PluginMethod>& pluginMethods() const override {
    // The list is static because a reference to it is returned. The name listedWithoutEntry has no
    // branch in invoke(), which gives the tests a method that is announced but cannot be run.
    static const std::vector<PluginMethod> methods = {
        {"echo"},  {"done"},   {"fail"}, {"failPlain"}, {"notHere"},
        {"later"}, {"throws"}, {"emit"}, {"emitMany"},  {"listedWithoutEntry"}};
    return methods;
  }
  // True means that the method was recognised, even if the call was rejected. False means there is
  // no such method, and the page then gets the "has no method" error.
  bool invoke(const std::string& method, const PluginCallPtr& call) override {
    if (method == "echo") {
      call->resolve(call->options());
    } else if (method == "done") {
      call->resolve();
    } else if (method == "fail") {
      call->reject("It failed.", "auth/internal-error");
    } else if (method == "failPlain") {
      call->reject("email must be provided.");
    } else if (method == "notHere") {
      call->unimplemented("This method is not implemented on this platform.");
    } else if (method == "later") {
      // Answered from another thread, as a client completion may be.
      std::thread([call] { call->resolve({{"late", true}}); }).detach();
    } else if (method == "throws") {
      // Leaves invoke() as an exception with the call unanswered. The page is told only that the
      // plugin failed, and the text "boom" does not appear in the expected answer.
      throw std::runtime_error("boom");
    } else if (method == "emit") {
      // The event name comes from the call's own options, with "ping" as the fallback, and the
      // whole options object is the payload. The final true asks the bridge to retain the event
      // when nobody listens.
      notifyListeners(call->getString("eventName", "ping"), call->options(), true);
      call->resolve();
    } else if (method == "emitMany") {
      const std::string filler(64 * 1024, 'x');
      // 400 events of 64 KiB make 25 MiB in one go, all produced before the main queue gets a
      // chance to send them. They are not retained.
      for (int i = 0; i < 400; ++i) notifyListeners("bulk", {{"filler", filler}}, false);
      call->resolve();
    } else {
      return false;
    }
    return true;
  }
};

// A WebSocket page on the main queue: frames it receives pile up until the test takes them.
class TestPage {
 public:
  // The host text goes into the handshake's Host header, while the TCP connection is made to the
  // loopback address regardless. This lets a test arrive at the right port under a foreign name.
  explicit TestPage(std::uint16_t port, std::string host = "")
      : port_(port),
        host_(host.empty() ? "127.0.0.1:" + std::to_string(port) : std::move(host)),
        ws_(platform::mainQueue()) {}
  ~TestPage() {
    beast::error_code ignored;
    // Closing the socket makes the pending read and write complete with an error. Their handlers
    // capture this object and update reading_ and outbox_, which is why the destructor keeps the
    // queue running until both are settled.
    ws_.next_layer().close(ignored);
    // Lets the aborted operations finish before their handlers' object goes.
    runMainQueueUntil([&] { return !reading_ && outbox_.empty(); }, std::chrono::seconds(5));
  }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  // Connects to `target` with `origin` (none when empty); returns the HTTP status of the answer
  // (101 when upgraded).
  int connect(const std::string& origin, const std::string& target = "/bridge") {
    bool done = false;
    ws_.next_layer().async_connect(
        tcp::endpoint(platform::asio::ip::address_v4::loopback(), port_),
        [&](beast::error_code error) {
          // When the TCP connection fails no handshake follows, so the wait has to be ended here.
          if (error) {
            done = true;
            return;
          }
          // The decorator edits the upgrade request before it is sent, so it must be installed
          // before the handshake starts. An empty origin leaves the header out altogether.
          ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
            if (!origin.empty()) r.set(http::field::origin, origin);
          }));
          // The answer is stored in response_ even when the upgrade is refused, which is how a 403
          // or 421 can be returned. The handler can ignore its error because the status already
          // tells the outcome.
          ws_.async_handshake(response_, host_, target,
                              [&](beast::error_code) { done = true; });
        });
    runMainQueueUntil([&] { return done; });
    int status = static_cast<int>(response_.result_int());
    // Reading starts only on an upgraded connection, and from then on each completed read starts
    // the next.
    if (status == 101) read();
    return status;
  }

  int connectAndGreet(const std::string& origin) {
    int status = connect(origin);
    // The greeting is sent without waiting for its answer, so the caller takes the `ready` frame
    // with next().
    if (status == 101) send(JSObject{{"type", "hello"}, {"token", kToken}}.dump());
    return status;
  }

  void send(std::string text, bool binary = false) {
    outbox_.push_back({std::move(text), binary});
    // A size of one means that no write was under way, so this frame starts the chain. Otherwise
    // writeNext() reaches it later, because a WebSocket stream allows one write at a time.
    if (outbox_.size() == 1) writeNext();
  }
  void send(const char* text) { send(std::string(text)); }
  void send(const JSObject& message) { send(message.dump()); }

  // The next frame, or nothing when the connection closes or `timeout` passes first.
  std::optional<JSObject> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    runMainQueueUntil([&] { return !inbox_.empty() || closed_; }, timeout);
    // The inbox is checked before the closed state matters, so frames that came in ahead of a
    // close can still be taken one by one.
    if (inbox_.empty()) return std::nullopt;
    JSObject message = JSObject::parse(inbox_.front());
    inbox_.pop_front();
    return message;
  }

  // Waits for the server to close the connection; its close code (0 for none).
  int closeCode(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    runMainQueueUntil([&] { return closed_; }, timeout);
    // -1 means that the connection was still open when the time ran out, which keeps it apart from
    // a close that carried no code.
    return closed_ ? static_cast<int>(ws_.reason().code) : -1;
  }
  bool closed() const { return closed_; }
  const websocket::response_type& handshakeResponse() const { return response_; }
  std::size_t received() const { return received_; }
  // Takes effect at the next call of read(): a read already in progress still completes and
  // delivers its frame.
  void pauseReading() { paused_ = true; }
  void resumeReading() {
    paused_ = false;
    // If a read from before the pause is still in progress, its handler carries the chain on by
    // itself. A second read at the same time is not allowed on the stream.
    if (!reading_) read();
  }

 private:
  void read() {
    if (paused_ || closed_) return;
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
      reading_ = false;
      if (error) {
        // Any read error counts as closed, whether it came from a close frame or a dropped
        // connection, and no further read is started.
        closed_ = true;
        return;
      }
      ++received_;
      // The frame is copied out and the buffer emptied before the next read, because the stream
      // appends to whatever the buffer still holds.
      inbox_.push_back(beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
      read();
    });
  }

  void writeNext() {
    // The text or binary mode belongs to the stream and not to the write call, so it is set anew
    // for each frame.
    ws_.binary(outbox_.front().second);
    // The buffer only points at the string inside outbox_. The entry therefore stays at the front
    // until the write completes, and a deque keeps references to its elements valid while send()
    // appends more.
    ws_.async_write(platform::asio::buffer(outbox_.front().first),
                    [this](beast::error_code error, std::size_t) {
                      outbox_.pop_front();
                      // After a failed write the waiting frames are dropped, since the destructor
                      // waits for an empty outbox.
                      if (error) outbox_.clear();
                      if (!outbox_.empty()) writeNext();
                    });
  }

  std::uint16_t port_;
  std::string host_;
  websocket::stream<tcp::socket> ws_;
  websocket::response_type response_;
  beast::flat_buffer buffer_;
  std::deque<std::string> inbox_;
  // Each entry is the frame's text and whether it goes out as binary.
  std::deque<std::pair<std::string, bool>> outbox_;
  std::size_t received_ = 0;
  bool closed_ = false;
  bool reading_ = false;
  bool paused_ = false;
};

struct HttpAnswer {
  int status = 0;
  std::string contentType;
  std::string body;
  http::fields fields;
};

// Sends one request on a connection of its own and drives the main queue until the exchange ends,
// so callers can use it like a blocking call. An empty authorization, body or host means no such
// header, no body, and the server's own address.
HttpAnswer httpRequest(std::uint16_t port, http::verb verb, const std::string& target,
                       const std::string& authorization = "", const std::string& body = "",
                       const std::string& host = "") {
  HttpAnswer answer;
  tcp::socket socket(platform::mainQueue());
  beast::flat_buffer buffer;
  // 11 is the library's way of writing HTTP/1.1.
  http::request<http::string_body> request{verb, target, 11};
  http::response<http::string_body> response;
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  if (!authorization.empty()) request.set(http::field::authorization, authorization);
  if (!body.empty()) request.body() = body;
  // Works out the length header from the body, so it has to follow the line that sets the body.
  request.prepare_payload();
  bool done = false;
  socket.async_connect(tcp::endpoint(platform::asio::ip::address_v4::loopback(), port),
                       [&](beast::error_code error) {
                         if (error) {
                           done = true;
                           return;
                         }
                         // The request and the response are locals captured by reference, and the
                         // answer is read once the write handler has run. A failed write still
                         // leads to the read, whose handler ends the wait.
                         http::async_write(socket, request, [&](beast::error_code, std::size_t) {
                           http::async_read(socket, buffer, response,
                                            [&](beast::error_code, std::size_t) { done = true; });
                         });
                       });
  runMainQueueUntil([&] { return done; });
  answer.status = static_cast<int>(response.result_int());
  answer.contentType = std::string(response[http::field::content_type]);
  answer.body = response.body();
  // Copies the header fields out of the local response, so that a test can look at headers after
  // this function has returned.
  answer.fields = response.base();
  return answer;
}

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so tests run in parallel processes
    // do not share files.
    root_ = fs::temp_directory_path() /
            ("page_server_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "public" / "sub");
    fs::create_directories(root_ / "runtime");
    write(root_ / "public" / "index.html", "<h1>page</h1>");
    write(root_ / "public" / "sub" / "index.html", "<h1>sub</h1>");
    write(root_ / "public" / "app.js", "export {};");
    write(root_ / "runtime" / "lumora-bridge.js", "export const runtime = 1;");
    // This file lies beside public and runtime, not in them. It is what the path tests try to
    // reach, both through dot segments and through the symbolic link made next.
    write(root_ / "secret.txt", "secret");
    fs::create_symlink(root_ / "secret.txt", root_ / "public" / "escape.txt");
    bridge_.registerPlugin(std::make_shared<TestPlugin>());
  }

  void TearDown() override {
    // The server is destroyed before the folders it serves are deleted.
    server_.reset();
    fs::remove_all(root_);
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  // The folders and the token are set here over whatever the caller passed; the remaining options
  // are kept, so a test fills in just the limit or hook it is about. The server is returned for
  // convenience and stays owned by the fixture.
  PageServer& start(PageServerOptions options = {}) {
    options.publicDir = root_ / "public";
    options.runtimeDir = root_ / "runtime";
    options.token = kToken;
    // A test may bring its own open-url endpoint. Otherwise the URLs are collected in opened_,
    // where they can be compared after the requests.
    if (!options.controlEndpoints.contains("open-url")) {
      options.controlEndpoints["open-url"] =
          platform::openUrlEndpoint([this](const std::string& url) { opened_.push_back(url); });
    }
    server_ = std::make_unique<PageServer>(bridge_, std::move(options));
    // This has to be EXPECT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a reference.
    EXPECT_TRUE(server_->start());
    return *server_;
  }

  // Uses the port of the running server, so start() has to come first.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

  // A page that said hello and got `ready`.
  std::unique_ptr<TestPage> readyPage() {
    auto page = std::make_unique<TestPage>(server_->port());
    EXPECT_EQ(page->connectAndGreet(origin()), 101);
    // The `ready` frame is taken here, so the first next() of a test returns the answer to its own
    // first message. The retained events and sheets in later tests also come after it.
    auto ready = page->next();
    EXPECT_TRUE(ready && (*ready)["type"] == "ready");
    return page;
  }

  // The id is sent as a string, so call(1, ...) is answered with "callbackId":"1". A default
  // JSObject is null, and it is turned into {} so that "options" goes out as an object.
  static JSObject call(int callbackId, const std::string& method, JSObject options = {}) {
    return {{"type", "call"},
            {"callbackId", std::to_string(callbackId)},
            {"pluginId", "Test"},
            {"methodName", method},
            {"options", options.is_null() ? JSObject::object() : options}};
  }

  fs::path root_;
  // Declared before the server, which is built on it, so that it is also destroyed after the
  // server.
  Bridge bridge_;
  std::unique_ptr<PageServer> server_;
  std::vector<std::string> opened_;
};

TEST_F(PageServerTest, PageUrlCarriesPortAndToken) {
  auto& server = start();
  EXPECT_NE(server.port(), 0);
  // The token stands after the #, in the part of a URL that browsers keep to themselves and do not
  // send with a request.
  EXPECT_EQ(server.pageUrl(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/#token=" + kToken);
}

TEST_F(PageServerTest, ReadyListsEveryPluginWithItsMethods) {
  start();
  TestPage page(server_->port());
  ASSERT_EQ(page.connectAndGreet(origin()), 101);
  auto ready = page.next();
  ASSERT_TRUE(ready);
  // The text is compared whole, so the order of members and methods counts too. listedWithoutEntry
  // is included because the list comes from pluginMethods(), without trying whether invoke() knows
  // the name.
  EXPECT_EQ(ready->dump(),
            R"({"type":"ready","plugins":[{"name":"Test","methods":[)"
            R"({"name":"echo","rtype":"promise"},{"name":"done","rtype":"promise"},)"
            R"({"name":"fail","rtype":"promise"},{"name":"failPlain","rtype":"promise"},)"
            R"({"name":"notHere","rtype":"promise"},{"name":"later","rtype":"promise"},)"
            R"({"name":"throws","rtype":"promise"},{"name":"emit","rtype":"promise"},)"
            R"({"name":"emitMany","rtype":"promise"},)"
            R"({"name":"listedWithoutEntry","rtype":"promise"}]}]})");
}

TEST_F(PageServerTest, EachKindOfAnswerHasItsShape) {
  start();
  auto page = readyPage();
  struct Case {
    std::string method;
    JSObject options;
    std::string expected;
  };
  // The position of a case is its callback id: the counter below starts at 0 and is raised before
  // each call, so a case inserted in the middle shifts the ids expected after it. The first case
  // has "b" before "a" to show that members keep their order and are not sorted.
  const std::vector<Case> cases = {
      {"echo",
       {{"b", 1}, {"a", "x"}},
       R"({"type":"result","callbackId":"1","success":true,"data":{"b":1,"a":"x"}})"},
      {"done", {}, R"({"type":"result","callbackId":"2","success":true})"},
      {"fail",
       {},
       R"({"type":"result","callbackId":"3","success":false,)"
       R"("error":{"message":"It failed.","code":"auth/internal-error"}})"},
      {"failPlain",
       {},
       R"({"type":"result","callbackId":"4","success":false,)"
       R"("error":{"message":"email must be provided."}})"},
      {"notHere",
       {},
       R"({"type":"result","callbackId":"5","success":false,"error":)"
       R"({"message":"This method is not implemented on this platform.","code":"UNIMPLEMENTED"}})"},
      {"later", {}, R"({"type":"result","callbackId":"6","success":true,"data":{"late":true}})"},
      {"throws",
       {},
       R"({"type":"result","callbackId":"7","success":false,)"
       R"("error":{"message":"The plugin failed to handle the call."}})"},
      // Empty options reach the plugin as an empty object.
      {"echo", JSObject::object(),
       R"({"type":"result","callbackId":"8","success":true,"data":{}})"},
  };
  int callbackId = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    page->send(call(++callbackId, c.method, c.options));
    // One answer is awaited before the next call is sent. For "later" this wait also keeps the
    // main queue running while the other thread resolves the call.
    auto answer = page->next();
    // Stops here when no frame came, because the next line would read an empty optional.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), c.expected);
  }
  // A numeric callback id comes back as a number.
  page->send(
      JSObject{{"type", "call"}, {"callbackId", 42}, {"pluginId", "Test"}, {"methodName", "done"}});
  // Compared as text, where 42 and "42" differ.
  EXPECT_EQ(page->next()->dump(), R"({"type":"result","callbackId":42,"success":true})");
}

TEST_F(PageServerTest, BadMessagesGetAnErrorAnswerAndTheConnectionStaysOpen) {
  start();
  auto page = readyPage();
  struct Case {
    // The rejected frame is sent as it stands, without the call() helper, because most of the
    // cases need a shape that helper cannot make.
    std::string frame;
    // A shorthand and not JSON: an optional "callbackId":"9", followed by the error object. The
    // loop below splits the two.
    std::string expected;
  };
  // 100 nested arrays, 200 characters of valid JSON. The value is not an object either, so the
  // expected message also shows that the depth is reported ahead of the kind.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::vector<Case> cases = {
      {"{not json", R"({"message":"The message is not valid JSON."})"},
      {"[1,2]", R"({"message":"The message is not a JSON object."})"},
      {deep, R"({"message":"The message is nested too deeply."})"},
      {R"({"callbackId":"9"})", R"("callbackId":"9",{"message":"The message has no \"type\"."})"},
      {R"({"type":"jump","callbackId":"9"})",
       R"("callbackId":"9",{"message":"Unknown message type \"jump\"."})"},
      {R"({"type":"call","pluginId":"Test","methodName":"done"})",
       R"({"message":"The \"call\" message needs \"callbackId\" as a string or an integer."})"},
      {R"({"type":"call","callbackId":{"x":1},"pluginId":"Test","methodName":"done"})",
       R"({"message":"The \"call\" message needs \"callbackId\" as a string or an integer."})"},
      {R"({"type":"call","callbackId":"9","methodName":"done"})",
       R"("callbackId":"9",{"message":"The \"call\" message needs \"pluginId\" as a string."})"},
      {R"({"type":"call","callbackId":"9","pluginId":"Test","methodName":5})",
       R"("callbackId":"9",{"message":"The \"call\" message needs \"methodName\" as a string."})"},
      {R"({"type":"call","callbackId":"9","pluginId":"Test","methodName":"echo","options":[1]})",
       R"("callbackId":"9",{"message":"The \"call\" message needs \"options\" as an object."})"},
      {R"({"type":"call","callbackId":"9","pluginId":"Nope","methodName":"echo"})",
       R"("callbackId":"9",{"message":"No plugin named \"Nope\" is registered."})"},
      {R"({"type":"call","callbackId":"9","pluginId":"Test","methodName":"nope"})",
       R"("callbackId":"9",{"message":"The plugin \"Test\" has no method \"nope\"."})"},
      {R"({"type":"call","callbackId":"9","pluginId":"Test","methodName":"listedWithoutEntry"})",
       R"("callbackId":"9",{"message":"The plugin \"Test\" has no method \"listedWithoutEntry\"."})"},
      {R"({"type":"addListener","callbackId":"9","pluginId":"Test"})",
       R"("callbackId":"9",{"message":"The \"addListener\" message needs \"eventName\" as a string."})"},
      {R"({"type":"addListener","callbackId":"9","pluginId":"Nope","eventName":"e"})",
       R"("callbackId":"9",{"message":"No plugin named \"Nope\" is registered."})"},
      {R"({"type":"removeListener","callbackId":"9","pluginId":"Test","listenerId":3})",
       R"("callbackId":"9",{"message":"The \"removeListener\" message needs \"listenerId\" as a string."})"},
      {R"({"type":"removeAllListeners","callbackId":"9"})",
       R"("callbackId":"9",{"message":"The \"removeAllListeners\" message needs \"pluginId\" as a string."})"},
      {R"({"type":"hello","token":"0123456789abcdef0123456789abcdef"})",
       R"({"message":"The page has already said hello."})"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 80 characters to keep the nested and the longer frames from filling the
    // failure output.
    SCOPED_TRACE(c.frame.substr(0, 80));
    page->send(c.frame);
    auto answer = page->next();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["type"], "result");
    EXPECT_EQ((*answer)["success"], false);
    std::string expected = c.expected;
    if (expected.starts_with("\"callbackId\"")) {
      EXPECT_EQ((*answer)["callbackId"], "9");
      // Removes the id part. In "callbackId":"9",{"message": the comma is at index 16, so the text
      // from index 17 on is the error object. Searching for the comma together with the brace
      // finds that spot rather than a comma inside a message.
      expected = expected.substr(expected.find(",{") + 1);
    } else {
      // Where the frame had no usable id, the answer must leave the member out instead of sending
      // an empty or null one.
      EXPECT_FALSE(answer->contains("callbackId"));
    }
    EXPECT_EQ((*answer)["error"].dump(), expected);
  }
  // The content would be acceptable JSON, so it is the frame kind alone that is refused. After the
  // hello this costs an error answer; a binary hello closes the connection instead.
  page->send("{}", /*binary=*/true);
  EXPECT_EQ((*page->next())["error"]["message"], "The bridge takes JSON text frames only.");
  // Still open and answering.
  page->send(call(10, "done"));
  EXPECT_EQ(page->next()->dump(), R"({"type":"result","callbackId":"10","success":true})");
}

TEST_F(PageServerTest, OptionsMayBeLeftOutOrNull) {
  start();
  auto page = readyPage();
  page->send(R"({"type":"call","callbackId":"1","pluginId":"Test","methodName":"echo"})");
  // The echo method returns what the plugin received, so this shows that missing options arrive as
  // an empty object and not as null.
  EXPECT_EQ((*page->next())["data"], JSObject::object());
  page->send(
      R"({"type":"call","callbackId":"2","pluginId":"Test","methodName":"echo","options":null})");
  EXPECT_EQ((*page->next())["data"], JSObject::object());
  // Nested options arrive whole, members no message has are skipped, and a repeated member counts
  // as its last value.
  page->send(R"({"extra":{"x":[1,{"y":2}]},"options":{"z":1},"type":"call","callbackId":"3",)"
             R"("pluginId":"Test","methodName":"echo","options":{"a":[1,{"b":null}],"c":"d"}})");
  // The first options, {"z":1}, are replaced as a whole and not merged: "z" is absent from the
  // answer.
  EXPECT_EQ((*page->next())["data"].dump(), R"({"a":[1,{"b":null}],"c":"d"})");
  page->send(R"({"type":"call","callbackId":"4","pluginId":5,"pluginId":"Test",)"
             R"("methodName":"echo","options":{"a":1},"options":null})");
  // The last value counts even when it is null: the earlier {"a":1} is dropped, and the null then
  // becomes an empty object. In the same frame the usable "Test" overrides the number 5.
  EXPECT_EQ((*page->next())["data"], JSObject::object());
}

TEST_F(PageServerTest, AFrameOverOneMebibyteClosesTheConnection) {
  start();
  auto page = readyPage();
  std::string big = R"({"type":"call","callbackId":"1","pluginId":"Test","methodName":"echo",)"
                    R"("options":{"x":")";
  // The filler is 1048576 minus the opening part minus 3, the 3 being the closing quote and two
  // braces. The assertion after it guards this sum if the opening part is ever edited.
  big += std::string((1 << 20) - big.size() - 3, 'x') + "\"}}";
  ASSERT_EQ(big.size(), std::size_t{1} << 20);
  page->send(big);  // exactly at the cap: answered
  auto answer = page->next();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["success"], true);
  // One trailing blank makes 1048577 bytes. The JSON stays valid, so nothing but the size can be
  // the reason for the close.
  page->send(big + " ");
  EXPECT_EQ(page->closeCode(), static_cast<int>(websocket::close_code::too_big));
}

TEST_F(PageServerTest, WithoutAGoodHelloThePageGetsNothingAndIsClosed) {
  PageServerOptions options;
  // Keeps the case without any frame short, since that one ends only when the hello timer runs
  // out.
  options.helloTimeout = std::chrono::milliseconds(50);
  start(options);
  // Each entry is a label for the trace and the first frame to send. The first token has the right
  // length and differs in its last character, so neither a length check nor a prefix check is
  // enough to refuse it.
  const std::vector<std::pair<std::string, std::string>> firstFrames = {
      {"wrong token", R"({"type":"hello","token":"0123456789abcdef0123456789abcdee"})"},
      {"short token", R"({"type":"hello","token":"0123"})"},
      {"token of another type", R"({"type":"hello","token":1})"},
      {"a call first", R"({"type":"call","callbackId":"1","pluginId":"Test","methodName":"done"})"},
      {"not JSON", "hello"},
      {"no frame at all (late hello)", ""},
  };
  for (const auto& [name, frame] : firstFrames) {
    SCOPED_TRACE(name);
    TestPage page(server_->port());
    ASSERT_EQ(page.connect(origin()), 101);
    if (!frame.empty()) page.send(frame);
    EXPECT_EQ(page.closeCode(), static_cast<int>(websocket::close_code::policy_error));
    // received() counts all frames that came in, so the page was sent neither `ready` nor an error
    // text that would tell it why it was turned away.
    EXPECT_EQ(page.received(), 0u);
  }
}

TEST_F(PageServerTest, ABinaryHelloIsRefused) {
  start();
  TestPage page(server_->port());
  ASSERT_EQ(page.connect(origin()), 101);
  // The same text that connectAndGreet() sends with success, so the binary flag is the only
  // difference.
  page.send(JSObject{{"type", "hello"}, {"token", kToken}}.dump(), /*binary=*/true);
  EXPECT_EQ(page.closeCode(), static_cast<int>(websocket::close_code::policy_error));
  EXPECT_EQ(page.received(), 0u);
}

TEST_F(PageServerTest, OnlyThePagesOwnOriginMayConnect) {
  start();
  const std::string port = std::to_string(server_->port());
  // Near misses of the page's origin: another host, another name for the same machine, another
  // scheme, the port with one more digit, the opaque origin "null" and no origin at all. The
  // longer port would pass a comparison that only looked at the beginning.
  for (const std::string& foreign :
       {std::string("http://evil.example"), "http://localhost:" + port, "https://127.0.0.1:" + port,
        "http://127.0.0.1:" + port + "0", std::string("null"), std::string("")}) {
    SCOPED_TRACE(foreign);
    TestPage page(server_->port());
    // 403 instead of 101 means that the upgrade itself was refused, so no WebSocket existed on
    // which a hello could be tried.
    EXPECT_EQ(page.connect(foreign), 403);
  }
}

TEST_F(PageServerTest, ASecondPageReplacesTheFirstAndTakesNoneOfItsListeners) {
  start();
  auto first = readyPage();
  first->send(
      {{"type", "addListener"}, {"callbackId", "1"}, {"pluginId", "Test"}, {"eventName", "ping"}});
  ASSERT_EQ((*first->next())["success"], true);

  auto second = readyPage();
  // 4000 is from the range that WebSocket leaves to applications, so a page can tell being
  // replaced from an ordinary close.
  EXPECT_EQ(first->closeCode(), 4000);

  // The first page's listener left with it: the event waits for the second page's listener.
  second->send(call(2, "emit", {{"n", 1}}));
  ASSERT_EQ((*second->next())["success"], true);
  // A count of one shows that the event went to nobody: a listener left over from the first page
  // would have received it, and nothing would be retained.
  EXPECT_EQ(bridge_.retainedCount("Test", "ping"), 1u);
  second->send(
      {{"type", "addListener"}, {"callbackId", "3"}, {"pluginId", "Test"}, {"eventName", "ping"}});
  // The answer to addListener comes first and the waiting event after it, so the page knows its
  // listener id before the event arrives.
  EXPECT_EQ((*second->next())["callbackId"], "3");
  EXPECT_EQ(second->next()->dump(),
            R"({"type":"event","pluginId":"Test","eventName":"ping","data":{"n":1}})");
}

TEST_F(PageServerTest, AClosedPagesListenersGoSoEventsWaitForTheNextPage) {
  start();
  {
    auto page = readyPage();
    page->send({{"type", "addListener"},
                {"callbackId", "1"},
                {"pluginId", "Test"},
                {"eventName", "ping"}});
    ASSERT_EQ((*page->next())["success"], true);
  }  // the page goes away
  // Dropping the page closes its socket, but the server learns of that only while the main queue
  // runs. The condition therefore sends the event again on each pass; the early ones may still go
  // to the old listener, and the wait ends once one is retained.
  runMainQueueUntil([&] {
    bridge_.notifyListeners("Test", "ping", {{"n", 7}}, true);
    return bridge_.retainedCount("Test", "ping") > 0;
  });
  auto next = readyPage();
  next->send(
      {{"type", "addListener"}, {"callbackId", "2"}, {"pluginId", "Test"}, {"eventName", "ping"}});
  EXPECT_EQ((*next->next())["callbackId"], "2");
  EXPECT_EQ((*next->next())["data"]["n"], 7);
}

TEST_F(PageServerTest, RetainedEventsReachTheFirstListenerAfterItsResult) {
  start();
  // Both events are sent before any page is connected. The one marked true waits for a listener,
  // and the one marked false is gone at once.
  bridge_.notifyListeners("Test", "authStateChange", {{"user", nullptr}}, true);
  bridge_.notifyListeners("Test", "unretained", {{"n", 1}}, false);
  auto page = readyPage();
  page->send({{"type", "addListener"},
              {"callbackId", "1"},
              {"pluginId", "Test"},
              {"eventName", "authStateChange"}});
  auto result = page->next();
  ASSERT_TRUE(result);
  ASSERT_EQ((*result)["type"], "result");
  // Taken from the answer because the bridge chooses the id, and removeListener needs it further
  // down.
  const std::string listenerId = (*result)["data"]["listenerId"];
  EXPECT_EQ(page->next()->dump(),
            R"({"type":"event","pluginId":"Test","eventName":"authStateChange",)"
            R"("data":{"user":null}})");
  page->send({{"type", "addListener"},
              {"callbackId", "2"},
              {"pluginId", "Test"},
              {"eventName", "unretained"}});
  EXPECT_EQ((*page->next())["callbackId"], "2");
  // Silence can only be shown by waiting, so the time is kept short. A late event would be missed
  // here, though a retained one comes directly behind the result, as seen above.
  EXPECT_FALSE(page->next(std::chrono::milliseconds(50)));

  // Removed listeners hear nothing more; the event is retained again.
  page->send({{"type", "removeListener"},
              {"callbackId", "3"},
              {"pluginId", "Test"},
              {"listenerId", listenerId}});
  EXPECT_EQ(page->next()->dump(), R"({"type":"result","callbackId":"3","success":true})");
  // The listener was removed, so this event finds nobody and is kept. The page receives just the
  // result of the call.
  page->send(call(4, "emit", {{"eventName", "authStateChange"}}));
  EXPECT_EQ((*page->next())["callbackId"], "4");
  EXPECT_EQ(bridge_.retainedCount("Test", "authStateChange"), 1u);
}

TEST_F(PageServerTest, RemoveAllListenersTakesOnlyThePagesOwn) {
  start();
  int native = 0;
  // Registered directly on the bridge under owner 0, so it stands for a listener that belongs to
  // no page.
  std::string nativeId = bridge_.addListener(
      "Test", "ping", [&](const JSObject&) { ++native; }, /*owner=*/0);
  auto page = readyPage();
  page->send(
      {{"type", "addListener"}, {"callbackId", "1"}, {"pluginId", "Test"}, {"eventName", "ping"}});
  ASSERT_EQ((*page->next())["success"], true);
  // Another owner's listener id is not the page's to remove.
  page->send({{"type", "removeListener"},
              {"callbackId", "2"},
              {"pluginId", "Test"},
              {"listenerId", nativeId}});
  // The answer is a success although nothing was removed. That the native listener survived is
  // shown by its count of 1 at the end.
  ASSERT_EQ((*page->next())["success"], true);
  page->send({{"type", "removeAllListeners"}, {"callbackId", "3"}, {"pluginId", "Test"}});
  ASSERT_EQ((*page->next())["success"], true);
  // Without an event name in the options the plugin falls back to "ping", the event that both
  // listeners were added for.
  page->send(call(4, "emit"));
  EXPECT_EQ((*page->next())["callbackId"], "4");
  EXPECT_EQ(native, 1);
  // The page's own listener is gone, so no event frame may follow the result.
  EXPECT_FALSE(page->next(std::chrono::milliseconds(50)));
}

TEST_F(PageServerTest, APageThatDoesNotReadIsDisconnected) {
  platform::LogCapture log;
  PageServerOptions options;
  // 256 KiB is the size of four fillers, so the cap is passed early in the burst of 400.
  options.maxQueuedBytes = 256 * 1024;
  start(options);
  auto page = readyPage();
  page->send(
      {{"type", "addListener"}, {"callbackId", "1"}, {"pluginId", "Test"}, {"eventName", "bulk"}});
  ASSERT_EQ((*page->next())["success"], true);
  page->pauseReading();
  page->send(call(2, "emitMany"));  // 400 frames of 64 KiB, far more than the socket buffers
  // The page has stopped reading and cannot notice a close by itself, so the log line is the sign
  // that the server gave up on it.
  ASSERT_TRUE(runMainQueueUntil([&] { return log.contains("does not read what the bridge"); }));
  // A close shows up only as a failed read, so reading has to resume before closed() can become
  // true.
  page->resumeReading();
  runMainQueueUntil([&] { return page->closed(); });
  EXPECT_TRUE(page->closed());
  // The counter also includes `ready` and the listener's answer, so fewer than 398 events got
  // through before the connection ended.
  EXPECT_LT(page->received(), 400u);
}

TEST_F(PageServerTest, TheControlEndpointTakesOnlyTheLaunchToken) {
  start();
  const std::uint16_t port = server_->port();
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::string body = R"({"url":"app-1-2:/callback?x=1"})";
  struct Case {
    std::string name;
    http::verb verb;
    std::string authorization;
    std::string body;
    int status;
  };
  // The two GET rows show the order of the checks: without the token the answer is 401, and only
  // with it does the wrong method give 405. A caller without the token therefore learns nothing
  // about which methods exist.
  const std::vector<Case> cases = {
      {"no token", http::verb::post, "", body, 401},
      {"wrong token", http::verb::post, "Bearer 0123456789abcdef0123456789abcdee", body, 401},
      {"token without scheme", http::verb::post, kToken, body, 401},
      {"token as basic", http::verb::post, std::string("Basic ") + kToken, body, 401},
      {"token with a tail", http::verb::post, bearer + "x", body, 401},
      {"get with no token", http::verb::get, "", "", 401},
      {"get with the token", http::verb::get, bearer, "", 405},
      {"body not JSON", http::verb::post, bearer, "url=x", 400},
      {"url not a string", http::verb::post, bearer, R"({"url":5})", 400},
      {"good", http::verb::post, bearer, body, 204},
      {"scheme in lower case", http::verb::post, "bearer " + std::string(kToken), body, 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(httpRequest(port, c.verb, "/system/open-url", c.authorization, c.body).status,
              c.status);
  }
  // Two rows end in 204, so two URLs are expected. The exact comparison that follows also shows
  // that none of the requests refused before them opened anything.
  runMainQueueUntil([&] { return opened_.size() == 2; });
  EXPECT_EQ(opened_, (std::vector<std::string>{"app-1-2:/callback?x=1", "app-1-2:/callback?x=1"}));
}

TEST_F(PageServerTest, TheIdentityAnswerProvesTheTokenWithoutShowingIt) {
  start();
  const std::string challenge = "00112233445566778899aabbccddeeff";
  const std::string asked = "/system/identity?challenge=" + challenge;
  // No authorization is sent: a caller may ask who is listening before it hands over its token,
  // and can check the answer by computing the proof from the token it already has.
  auto answer = httpRequest(server_->port(), http::verb::get, asked);
  ASSERT_EQ(answer.status, 200);
  const JSObject expected = {{"proof", platform::tokenProof(kToken, challenge)}};
  EXPECT_EQ(answer.body, expected.dump() + "\n");
  EXPECT_EQ(answer.body.find(kToken), std::string::npos);
  // The same challenge with another token gives another proof, so a server that does not know the
  // token cannot produce the expected answer.
  EXPECT_NE(platform::tokenProof(kToken, challenge), platform::tokenProof("other", challenge));
  // In order: no challenge, one that is too short, one that is not hexadecimal, one that is not
  // the first parameter, and one of 66 characters. The fourth holds the very challenge accepted
  // above, so its position is the reason.
  const std::vector<std::string> refused = {
      "/system/identity", "/system/identity?challenge=0011", "/system/identity?challenge=XYZ",
      "/system/identity?x=1&challenge=" + challenge,
      "/system/identity?challenge=" + std::string(66, 'a')};
  for (const auto& target : refused) {
    SCOPED_TRACE(target);
    EXPECT_EQ(httpRequest(server_->port(), http::verb::get, target).status, 400);
  }
  EXPECT_EQ(httpRequest(server_->port(), http::verb::post, asked).status, 405);
}

TEST_F(PageServerTest, StaticFilesStayInsideTheirFolders) {
  PageServerOptions options;
  // This object is what /config.json returns, as compact JSON with a line break at the end.
  options.pageConfig = {{"emulator", {{"host", "127.0.0.1"}, {"port", 9099}}}};
  start(options);
  struct Case {
    std::string target;
    int status;
    std::string contentType;
    std::string body;
  };
  // The refused targets use plain dot segments, dots and slashes written as %2e and %2f, a link
  // that leaves the folder, a NUL byte and a broken percent sequence. All of them give the same
  // 404 as a missing file, so the answer does not reveal that secret.txt exists.
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", "<h1>page</h1>"},
      {"/index.html?x=1", 200, "text/html; charset=utf-8", "<h1>page</h1>"},
      {"/sub/", 200, "text/html; charset=utf-8", "<h1>sub</h1>"},
      {"/app.js", 200, "text/javascript; charset=utf-8", "export {};"},
      {"/runtime/lumora-bridge.js", 200, "text/javascript; charset=utf-8",
       "export const runtime = 1;"},
      {"/config.json", 200, "application/json",
       R"({"emulator":{"host":"127.0.0.1","port":9099}})"
       "\n"},
      {"/missing.html", 404, "", ""},
      {"/../secret.txt", 404, "", ""},
      {"/sub/../../secret.txt", 404, "", ""},
      {"/%2e%2e/secret.txt", 404, "", ""},
      {"/sub%2f..%2f..%2fsecret.txt", 404, "", ""},
      {"/runtime/../../secret.txt", 404, "", ""},
      {"/escape.txt", 404, "", ""},  // a symbolic link out of the folder
      {"/%00", 404, "", ""},
      {"/%zz", 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto answer = httpRequest(server_->port(), http::verb::get, c.target);
    EXPECT_EQ(answer.status, c.status);
    // For refused targets the status is all that is compared, and the empty columns in the table
    // are placeholders.
    if (c.status != 200) continue;
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_EQ(answer.body, c.body);
  }
  EXPECT_EQ(httpRequest(server_->port(), http::verb::post, "/index.html").status, 405);
  // /bridge is the WebSocket address, so a plain GET is told that an upgrade is required.
  EXPECT_EQ(httpRequest(server_->port(), http::verb::get, "/bridge").status, 426);
}

TEST_F(PageServerTest, OnlyThePagesOwnHostIsAnswered) {
  start();
  const std::string port = std::to_string(server_->port());
  // /system/open-url would answer 401 without a token. Getting 421 there shows that the host is
  // checked before the authorization.
  for (const std::string target : {"/", "/config.json", "/system/open-url"}) {
    // The right address without its port is refused too, and so is the port with an extra digit:
    // the header has to match completely.
    for (const std::string& host : {"localhost:" + port, "evil.example:" + port,
                                    std::string("evil.example"), std::string("127.0.0.1"),
                                    "127.0.0.1:" + port + "0", "[::1]:" + port}) {
      SCOPED_TRACE(target + " for " + host);
      auto answer = httpRequest(server_->port(), http::verb::get, target, "", "", host);
      EXPECT_EQ(answer.status, 421);
      EXPECT_EQ(answer.body, "Unknown host.\n");
    }
  }
  EXPECT_EQ(httpRequest(server_->port(), http::verb::get, "/", "", "", "127.0.0.1:" + port).status,
            200);
  TestPage rebound(server_->port(), "evil.example:" + port);
  // The origin is the accepted one and only the Host header is foreign, so the host rule holds for
  // upgrades as well and gives 421 instead of the 403 of a wrong origin.
  EXPECT_EQ(rebound.connect(origin()), 421);
}

TEST_F(PageServerTest, EveryAnswerForbidsSniffingAndForeignContent) {
  start();
  const std::string policy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
      "connect-src 'self' ws://127.0.0.1:" +
      std::to_string(server_->port()) +
      "; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
  // Gathers headers from answers of different kinds: served files, the configuration, a missing
  // file, a plain request to /bridge, a missing token, a foreign host and a completed upgrade. A
  // header set on just the successful path would be caught by the loop below.
  std::vector<http::fields> answers;
  for (const std::string target : {"/", "/runtime/lumora-bridge.js", "/config.json", "/missing",
                                    "/bridge", "/system/open-url"}) {
    answers.push_back(httpRequest(server_->port(), http::verb::get, target).fields);
  }
  answers.push_back(
      httpRequest(server_->port(), http::verb::get, "/", "", "", "elsewhere:1").fields);
  TestPage page(server_->port());
  ASSERT_EQ(page.connect(origin()), 101);
  answers.push_back(page.handshakeResponse().base());
  for (const auto& fields : answers) {
    // Looking up an absent field gives an empty text, so a missing header fails the comparison
    // just as a wrong one does.
    EXPECT_EQ(fields["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(fields["Content-Security-Policy"], policy);
  }
}

TEST_F(PageServerTest, BeforeTheHelloOnlyASmallFrameIsTaken) {
  start();
  TestPage page(server_->port());
  ASSERT_EQ(page.connect(origin()), 101);
  // One byte over the limit of 1024, and made of blanks, so the frame is judged by its size before
  // its content.
  page.send(std::string(1025, ' '));
  EXPECT_EQ(page.closeCode(std::chrono::seconds(3)),
            static_cast<int>(websocket::close_code::too_big));
  // A hello with blanks up to the limit is still a hello.
  TestPage padded(server_->port());
  ASSERT_EQ(padded.connect(origin()), 101);
  std::string hello = JSObject{{"type", "hello"}, {"token", kToken}}.dump();
  // Fills the hello up to exactly 1024 bytes. Blanks after a JSON value are ignored, so it is
  // parsed like the short form.
  padded.send(hello + std::string(1024 - hello.size(), ' '));
  EXPECT_EQ((*padded.next())["type"], "ready");
}

TEST_F(PageServerTest, ConnectionsWithoutTheTokenAreCappedOldestFirst) {
  PageServerOptions options;
  // Five pages connect below without a hello. With a cap of 3, the fourth pushes out idle[0] and
  // the fifth pushes out idle[1].
  options.maxUnprovenConnections = 3;
  start(options);
  std::vector<std::unique_ptr<TestPage>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<TestPage>(server_->port()));
    ASSERT_EQ(idle.back()->connect(origin()), 101);
  }
  // The two oldest are closed; the page still connects (and then no longer counts).
  EXPECT_NE(idle[0]->closeCode(std::chrono::seconds(3)), -1);
  EXPECT_NE(idle[1]->closeCode(std::chrono::seconds(3)), -1);
  EXPECT_FALSE(idle[4]->closed());
  auto page = readyPage();
  // Three more connections are just enough to test the exemption. Connecting the page pushed out
  // idle[2], so if the page still counted, the line would be idle[3], idle[4], page, and these
  // three would push out all of them.
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<TestPage>(server_->port()));
    ASSERT_EQ(idle.back()->connect(origin()), 101);
  }
  page->send(call(1, "done"));
  EXPECT_EQ(page->next()->dump(), R"({"type":"result","callbackId":"1","success":true})");
}

TEST_F(PageServerTest, NothingOfTheTokenReachesTheLog) {
  // Capturing starts before the server does, so that the lines written at startup are searched as
  // well.
  platform::LogCapture log;
  start();
  auto page = readyPage();
  TestPage stranger(server_->port());
  ASSERT_EQ(stranger.connect(origin()), 101);
  stranger.send(R"({"type":"hello","token":"not-it"})");
  // The code itself is not needed; the wait lets the server finish refusing the stranger, so that
  // whatever it logs about it is captured.
  stranger.closeCode();
  httpRequest(server_->port(), http::verb::post, "/system/open-url", "Bearer wrong", "{}");
  // Without this check an empty log would let the loop pass without having looked at anything.
  EXPECT_FALSE(log.lines().empty());
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

}  // namespace

// --- System sheets and the device profile ---------------------------------------------------

class PageServerSheetsTest : public PageServerTest {
 protected:
  void SetUp() override {
    PageServerTest::SetUp();
    // The sheets and the device profile are shared by the whole process, so they are cleared
    // before and after each test to keep one test's state out of the next.
    platform::SystemSheets::shared().reset();
    platform::DeviceProfile::setCurrent({});
  }
  void TearDown() override {
    // The base class ends the server first. The sheets may still hold the callback set in
    // startWithSheets(), which captures this fixture, so they are reset while the fixture still
    // exists.
    PageServerTest::TearDown();
    platform::SystemSheets::shared().reset();
    platform::DeviceProfile::setCurrent({});
  }

  // A server that carries the system sheets and the device endpoint, as the app's does.
  void startWithSheets() {
    PageServerOptions options;
    // Adds a message type to those the server handles by itself; the key is the value of "type" in
    // the page's frame.
    options.messageTypes["sheetAnswer"] =
        platform::sheetAnswerMessageType(platform::SystemSheets::shared());
    options.controlEndpoints["device"] = platform::deviceProfileEndpoint();
    // Runs when a page becomes ready and attaches it to the shared sheets, which is how a sheet
    // opened earlier gets to a page that came later.
    options.pageReady = [this] {
      platform::SystemSheets::shared().attachPage([this](const platform::SheetRequest& request) {
        // server_ is looked up when a sheet is sent and not when the lambda is made, which matters
        // because start() creates the server only after this hook has been set.
        server_->sendToPage(platform::sheetMessage(request));
      });
    };
    start(std::move(options));
  }

  // Opens a Google sheet; the answer it gets lands in `answers_`.
  void openSheet() {
    // "authorize" and "cancel" name the outcomes of the two choices, and the page receives them as
    // continueOutcome and cancelOutcome. The callback may run much later, when an accepted answer
    // arrives.
    platform::SystemSheets::shared().present(
        platform::SheetProvider::kGoogle, {{"sub", "s-1"}, {"email", "a@example.com"}},
        "authorize", "cancel",
        [this](const platform::ProviderAnswer& answer) { answers_.push_back(answer); });
  }

  std::vector<platform::ProviderAnswer> answers_;
};

TEST_F(PageServerSheetsTest, AnOpenSheetReachesEachNewPageUntilItIsAnswered) {
  startWithSheets();
  openSheet();  // before any page is there
  auto first = readyPage();
  auto sheet = first->next();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->dump(),
            R"({"type":"sheet","sheetId":"1","provider":"google","title":"Google",)"
            R"("account":{"sub":"s-1","email":"a@example.com"},"continueOutcome":"authorize",)"
            R"("cancelOutcome":"cancel"})");

  first.reset();  // the page goes away unanswered; the next one is asked again
  auto second = readyPage();
  auto again = second->next();
  ASSERT_TRUE(again);
  // The id is the same as before, so it is one open sheet shown again and not a second one.
  EXPECT_EQ((*again)["sheetId"], "1");

  // An answer of the wrong shape leaves the sheet open and asks once more.
  second->send(JSObject{{"type", "sheetAnswer"}, {"sheetId", "1"}, {"answer", {{"outcome", "no"}}}});
  auto redrawn = second->next();
  ASSERT_TRUE(redrawn);
  EXPECT_EQ((*redrawn)["type"], "sheet");
  // "no" is neither of the two outcomes offered, so the callback must not have run.
  EXPECT_TRUE(answers_.empty());

  second->send(JSObject{{"type", "sheetAnswer"},
                        {"sheetId", "1"},
                        {"answer", {{"outcome", "authorize"}, {"email", "b@example.com"}}}});
  runMainQueueUntil([&] { return !answers_.empty(); });
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].outcome, "authorize");
  EXPECT_EQ(answers_[0].text("email", ""), "b@example.com");
  EXPECT_EQ(platform::SystemSheets::shared().openCount(), 0u);

  // A second answer to the same sheet and a malformed one get error answers.
  second->send(JSObject{{"type", "sheetAnswer"}, {"sheetId", "1"}, {"answer", {{"outcome", "cancel"}}}});
  // Malformed in two ways: the id is a number instead of a string, and there is no answer. Both
  // frames are sent before either reply is read.
  second->send(JSObject{{"type", "sheetAnswer"}, {"sheetId", 1}});
  for (int i = 0; i < 2; ++i) {
    auto error = second->next();
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["success"], false);
  }
  // Neither of the two late frames ran the callback again.
  EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(PageServerSheetsTest, TheDeviceEndpointReplacesOnlyWithAValidProfile) {
  startWithSheets();
  const std::uint16_t port = server_->port();
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::string good = R"({"google":{"outcome":"cancel"},"simulator":true})";
  // The same body is accepted two lines further on with the token, so the missing token is the
  // only reason for this refusal.
  EXPECT_EQ(httpRequest(port, http::verb::post, "/system/device", "", good).status, 401);
  EXPECT_EQ(httpRequest(port, http::verb::get, "/system/device", bearer).status, 405);
  EXPECT_EQ(httpRequest(port, http::verb::post, "/system/device", bearer, good).status, 204);
  ASSERT_TRUE(platform::DeviceProfile::current().google);
  EXPECT_EQ(platform::DeviceProfile::current().google->outcome, "cancel");
  // The document keeps the JSON that was posted, so members without a field of their own can still
  // be read from it.
  EXPECT_EQ(platform::DeviceProfile::current().document["simulator"], true);

  // Each entry is a body and a part of the message expected for it. A part is enough because some
  // messages go on, for example with the list of allowed outcomes.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"[1]", "The device profile must be a JSON object."},
      {R"({"apple":{"outcome":"authenticated"}})", "\"apple\" needs \"outcome\" as one of"},
      {R"({"google":{"outcome":"fail","code":"12"}})", "\"code\" of the wrong type"},
      {R"({"gameCenter":{"outcome":"authenticated","displayName":5}})",
       "\"displayName\" of the wrong type"},
      {R"({"facebook":"authorize"})", "\"facebook\" must be an object."},
  };
  for (const auto& [body, message] : refused) {
    SCOPED_TRACE(body);
    auto answer = httpRequest(port, http::verb::post, "/system/device", bearer, body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find(message), std::string::npos) << answer.body;
  }
  // The refused bodies left the profile as it was.
  ASSERT_TRUE(platform::DeviceProfile::current().google);
  // One of the refused bodies named "apple". An empty value here shows that nothing of a faulty
  // profile was taken over.
  EXPECT_FALSE(platform::DeviceProfile::current().apple);
}
