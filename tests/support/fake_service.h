// A recording fake of the authentication service on loopback: an HTTP server on 127.0.0.1 (a free
// port) that records every request (method, target, headers in order, body) and answers with
// scripted replies: a status and body, optionally after a delay, or by dropping the connection.
// Replies are taken from the queue in order; when it is empty the default reply answers.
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

#include "platform/json.h"

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, e.g. "/www.googleapis.com/...?key=k"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The value of the first header named `name` (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const;
  std::vector<std::string> headerNames() const;
  // The body parsed as JSON (ordered), or a discarded value.
  platform::JSObject json() const;
  // The path without the query.
  std::string path() const;
};

struct ScriptedReply {
  int status = 200;
  std::string body = "{}";
  std::chrono::milliseconds delay{0};
  bool drop = false;  // close the connection without answering
  // A misbehaving service: these bytes as they are (status line and headers included), then the
  // connection closes.
  std::optional<std::string> raw = std::nullopt;
  // A 200 reply whose body is this many bytes, streamed until the client stops reading.
  std::size_t streamedBodyBytes = 0;

  static ScriptedReply json(const platform::Json& body, int status = 200) {
    return text(body.dump(), status);
  }
  static ScriptedReply text(std::string body, int status = 200) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
  }
  // An error reply of the service's shape: {"error": {"code": status, "message": message}}.
  static ScriptedReply serviceError(const std::string& message, int status = 400);
  static ScriptedReply dropped() {
    ScriptedReply reply;
    reply.drop = true;
    return reply;
  }
  static ScriptedReply rawBytes(std::string bytes) {
    ScriptedReply reply;
    reply.raw = std::move(bytes);
    return reply;
  }
  static ScriptedReply streamed(std::size_t bytes) {
    ScriptedReply reply;
    reply.streamedBodyBytes = bytes;
    return reply;
  }
};

class FakeService {
 public:
  using Responder = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;

  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  unsigned short port() const { return port_; }
  std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

  void enqueue(ScriptedReply reply);
  void setDefaultReply(ScriptedReply reply);
  // Answers requests before the queue is consulted; returning nothing falls through to it.
  void setResponder(Responder responder);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // Body bytes of streamed replies written so far, and how many of those streams have ended.
  std::size_t streamedBytes() const;
  std::size_t streamsEnded() const;

 private:
  struct Server;
  ScriptedReply replyFor(const RecordedRequest& request);
  void record(RecordedRequest request);

  mutable std::mutex mutex_;
  std::deque<ScriptedReply> queue_;
  ScriptedReply defaultReply_ = ScriptedReply::serviceError("NO_REPLY_SCRIPTED", 500);
  Responder responder_;
  std::vector<RecordedRequest> requests_;
  unsigned short port_ = 0;
  std::unique_ptr<Server> server_;
};

}  // namespace testing_support
