/*
 * Runs one browser presentation at a time. present() claims the slot, show() opens the browser on
 * the main queue, and a matching URL or the browser's own callback ends it through finish(). The
 * mutex guards the flag, number, matcher and completion. Each presentation has a number that its
 * later steps carry, so a late callback from an earlier one is ignored. The first ending takes the
 * completion away, so any later ending finds nothing to run.
 */
#include "service/hosted_flow/hosted_page_presenter.h"

#include "platform/main_queue.h"
#include "service/errors.h"

namespace service {

std::shared_ptr<HostedPagePresenter> HostedPagePresenter::create(
    platform::InAppBrowserFactory browsers) {
  // std::make_shared cannot reach the private constructor. Shared ownership is required because
  // the callbacks are built from weak_from_this() and shared_from_this().
  return std::shared_ptr<HostedPagePresenter>(new HostedPagePresenter(std::move(browsers)));
}

HostedPagePresenter::HostedPagePresenter(platform::InAppBrowserFactory browsers)
    : browsers_(std::move(browsers)) {}

HostedPagePresenter::~HostedPagePresenter() = default;

void HostedPagePresenter::present(const std::string& url, Matcher matcher, Completion completion) {
  unsigned long number = 0;
  {
    std::lock_guard lock(mutex_);
    if (presenting_) {
      // Posted rather than called: run here, the completion would hold up the mutex, and a call
      // from it back into the presenter would deadlock.
      platform::postToMain([completion = std::move(completion)] {
        completion(Outcome<std::string>::failure(authError(AuthErrorCode::kWebContextCancelled)));
      });
      return;
    }
    presenting_ = true;
    number = ++number_;
    matcher_ = std::move(matcher);
    completion_ = std::move(completion);
  }
  platform::postToMain([weak = weak_from_this(), number, url] {
    if (auto self = weak.lock()) self->show(number, url);
  });
}

void HostedPagePresenter::show(unsigned long number, const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    // An empty completion means the presentation was finished before its page was shown, while the
    // flag may still be set. Without this test a window would open for a flow that is over.
    if (!presenting_ || number != number_ || !completion_) return;
  }
  auto browser = browsers_ ? browsers_() : nullptr;
  if (!browser) {
    return finish(number,
                  Outcome<std::string>::failure(authError(AuthErrorCode::kWebInternalError)));
  }
  // Kept before the page opens, so that finish() has a browser to dismiss however soon the
  // callback comes.
  browser_ = browser;
  browser->present(url, [weak = weak_from_this(), number](std::optional<std::string> failure) {
    auto self = weak.lock();
    if (!self) return;
    // Closed by the person: cancelled; anything else is the browser's own failure.
    self->finish(number, Outcome<std::string>::failure(
                             authError(failure ? AuthErrorCode::kWebInternalError
                                               : AuthErrorCode::kWebContextCancelled)));
  });
}

bool HostedPagePresenter::canHandleURL(const std::string& url) {
  unsigned long number = 0;
  {
    std::lock_guard lock(mutex_);
    // The matcher runs with the mutex held, so it must not call back into this presenter.
    if (!presenting_ || !completion_ || !matcher_ || !matcher_(url)) return false;
    number = number_;
  }
  // finish() locks the mutex itself, so the lock above has to be released first.
  finish(number, Outcome<std::string>::success(url));
  return true;
}

bool HostedPagePresenter::isPresenting() const {
  std::lock_guard lock(mutex_);
  return presenting_;
}

void HostedPagePresenter::finish(unsigned long number, Outcome<std::string> outcome) {
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    if (!presenting_ || number != number_ || !completion_) return;
    completion = std::move(completion_);
    // A moved-from std::function has an unspecified state, so it is cleared explicitly for the
    // tests that read it. The presenting flag stays set, which turns new requests away until the
    // window is gone.
    completion_ = nullptr;
    matcher_ = nullptr;
  }
  // The window goes first; the flag clears and the completion runs once it is gone.
  platform::postToMain([self = shared_from_this(), number, completion = std::move(completion),
                        outcome = std::move(outcome)]() mutable {
    auto done = [self, number, completion = std::move(completion),
                 outcome = std::move(outcome)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        // Cleared before the completion runs, so the completion can start the next presentation.
        if (number == self->number_) self->presenting_ = false;
      }
      completion(std::move(outcome));
    };
    auto browser = std::move(self->browser_);
    self->browser_.reset();
    // There is no browser when the page was never shown or none could be created; the ending then
    // completes at once.
    if (!browser) return done();
    browser->dismiss(std::move(done));
  });
}

}  // namespace service
