// One HTTP connection of the page server and its routes: the bundle's `public/` folder at /, the
// page runtime at /runtime/, the page configuration at /config.json, the control endpoints at
// POST /system/<name>, and the upgrade to the bridge's WebSocket (and to the other WebSocket
// endpoints of the options). Main queue only.
#pragma once

// clang-format off
#include "platform/asio.h"  // before Beast, which includes Asio itself
// clang-format on
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/transport/control_endpoint.h"
#include "platform/transport/page_connections.h"

namespace platform {

struct PageServerState;

class HttpSession : public PageConnection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(asio::ip::tcp::socket&& socket, std::shared_ptr<PageServerState> state);

  void run();
  void shutDown() override;

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using TextResponse = boost::beast::http::response<boost::beast::http::string_body>;

  void read();
  void onRead(boost::beast::error_code error);
  void route(Request& request);
  void control(const Request& request, std::string_view name);
  void sendFile(const Request& request, const std::filesystem::path& file);
  void upgrade(Request request);
  void answerControl(unsigned version, bool keepAlive, ControlAnswer answer);

  template <typename Body>
  void setCommonFields(boost::beast::http::response<Body>& response, bool keepAlive,
                       std::string_view contentType);
  TextResponse textResponse(const Request& request, boost::beast::http::status status,
                            std::string text);
  template <typename Body>
  void send(boost::beast::http::response<Body> response);
  void shutdownSend();

  boost::beast::tcp_stream stream_;
  std::shared_ptr<PageServerState> state_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
};

}  // namespace platform
