/*
 * Starts and stops the page server around one shared state: start() settles the token, opens the
 * listener and publishes port and origin, and stop() ends accepting, dispatching and open
 * connections in that order.
 */
#include "platform/transport/page_server.h"

#include "platform/bridge/logger.h"
#include "platform/transport/launch_token.h"
#include "platform/transport/page_acceptor.h"
#include "platform/transport/page_server_state.h"

namespace platform {

PageServer::PageServer(Bridge& bridge, PageServerOptions options)
    : state_(std::make_shared<PageServerState>(bridge, std::move(options))) {}

PageServer::~PageServer() { stop(); }

bool PageServer::start() {
  if (acceptor_) return true;
  // A token given in the options takes precedence over drawing one.
  if (!state_->options.token.empty()) {
    state_->token = state_->options.token;
  } else if (auto token = newLaunchToken()) {
    state_->token = std::move(*token);
  } else {
    Logger::shared().log("[bridge] Could not draw a launch token; the page server does not start.");
    return false;
  }
  auto acceptor = std::make_shared<PageAcceptor>(state_);
  if (auto failure = acceptor->listen(state_->options.port)) {
    Logger::shared().log("[bridge] The page server cannot listen on 127.0.0.1:" +
                         std::to_string(state_->options.port) + ": " + *failure);
    return false;
  }
  // Read back from the socket, since a configured port 0 is replaced by the system's choice; set
  // before accepting begins, so sessions find it in place.
  state_->port = acceptor->port();
  state_->origin = "http://127.0.0.1:" + std::to_string(state_->port);
  acceptor->start();
  // Stored only after success, so a failed start can be tried again.
  acceptor_ = std::move(acceptor);
  return true;
}

void PageServer::stop() {
  if (!acceptor_ || state_->stopped) return;
  // Set before the socket closes, so an accept handler already waiting makes no new session.
  state_->stopped = true;
  acceptor_->stop();
  state_->dispatcher.stop();
  state_->connections.closeAll();
}

std::uint16_t PageServer::port() const { return state_->port; }

const std::string& PageServer::token() const { return state_->token; }

std::string PageServer::pageUrl() const {
  // The token travels in the fragment, which browsers do not send in the HTTP request.
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/#token=" + state_->token;
}

bool PageServer::sendToPage(std::string frame) {
  return state_->dispatcher.sendToPage(std::move(frame));
}

}  // namespace platform
