/*
 * Builds and owns the objects that a client's operations share: the work queue, the fetcher on its
 * context, the backend using both, and the reCAPTCHA verifier on top.
 */
#include "service/client/client_runtime.h"

namespace service {

ClientRuntime::ClientRuntime(Backend::SettingsSource settings, Backend::Components components,
                             std::chrono::milliseconds timeout,
                             std::shared_ptr<RecaptchaLibrary> recaptcha)
    : queue_(std::make_unique<WorkQueue>()),
      fetcher_(std::make_unique<HttpFetcher>(queue_->context())),
      backend_(std::make_unique<Backend>(*fetcher_, *queue_, std::move(settings),
                                         std::move(components), timeout)),
      recaptcha_(std::make_unique<RecaptchaVerifier>(*backend_, *queue_, std::move(recaptcha))) {}

ClientRuntime::~ClientRuntime() {
  // Stopping comes first, then release in reverse order of building, since each object refers to
  // earlier ones.
  stop();
  recaptcha_.reset();
  backend_.reset();
  fetcher_.reset();  // its sockets and timer belong to the queue's context, which is still there
  queue_.reset();
}

void ClientRuntime::stop() { queue_->stop(); }

}  // namespace service
