// What the client runs on, under one owner: its serial work queue, the fetcher that drives libcurl
// on that queue, the backend that frames and sorts requests, and the reCAPTCHA step. The owner
// shuts them down in the one safe order: the queue stops and its thread is joined first, so no
// handler can still be running when the fetcher, the backend and the verifier go, then those go,
// and the queue (with whatever work never ran) last.
#pragma once

#include <chrono>
#include <memory>

#include "service/backend.h"
#include "service/http_fetcher.h"
#include "service/recaptcha.h"
#include "service/work_queue.h"

namespace service {

class ClientRuntime {
 public:
  ClientRuntime(Backend::SettingsSource settings, Backend::Components components,
                std::chrono::milliseconds timeout, std::shared_ptr<RecaptchaLibrary> recaptcha);
  ~ClientRuntime();
  ClientRuntime(const ClientRuntime&) = delete;
  ClientRuntime& operator=(const ClientRuntime&) = delete;

  WorkQueue& queue() { return *queue_; }
  HttpFetcher& fetcher() { return *fetcher_; }
  Backend& backend() { return *backend_; }
  RecaptchaVerifier& recaptcha() { return *recaptcha_; }

  // Stops the work queue and joins its thread (from any thread but the queue's own); the parts
  // stay until the runtime goes. Idempotent.
  void stop();

 private:
  // Declared in the order they are built; the destructor takes them down in its own order.
  std::unique_ptr<WorkQueue> queue_;
  std::unique_ptr<HttpFetcher> fetcher_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<RecaptchaVerifier> recaptcha_;
};

}  // namespace service
