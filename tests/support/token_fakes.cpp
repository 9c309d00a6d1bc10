/*
 * Keeps time and timers in the test's hands and builds token text without a real signature. Code
 * under test reads time through the function `clock` returns, so `set` and `advance` take effect
 * at its next read. Delayed work waits in a list until `fireNext` takes the oldest item. Each
 * double guards its state with its own mutex.
 */
#include "tests/support/token_fakes.h"

namespace testing_support {

ManualClock::ManualClock(double secondsSince1970)
    : now_(service::timeFromSecondsSince1970(secondsSince1970)) {}

service::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::set(service::TimePoint time) {
  std::lock_guard lock(mutex_);
  now_ = time;
}

void ManualClock::advance(std::chrono::duration<double> by) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<service::TimePoint::duration>(by);
}

service::Clock ManualClock::clock() const {
  return [this] { return now(); };
}

void ManualRenewalTimer::runAfter(std::chrono::seconds delay, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // `delays_` is a lasting history, while `waiting_` shrinks as items are fired.
  delays_.push_back(delay);
  waiting_.push_back({delay, std::move(work)});
}

std::vector<std::chrono::seconds> ManualRenewalTimer::delays() const {
  std::lock_guard lock(mutex_);
  return delays_;
}

std::size_t ManualRenewalTimer::pendingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool ManualRenewalTimer::fireNext() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    // Taken out under the lock but run after it is released, since the work may call `runAfter`,
    // which locks the same mutex.
    work = std::move(waiting_.front().work);
    waiting_.erase(waiting_.begin());
  }
  // An empty item still counts as fired.
  if (!work) return true;
  if (workQueue_) {
    platform::asio::post(*workQueue_, std::move(work));
  } else {
    work();
  }
  return true;
}

std::string makeIdToken(const platform::Json& payload) {
  return platform::base64Url(R"({"alg":"none","typ":"JWT"})") + "." +
         platform::base64Url(payload.dump()) + ".c2lnbmF0dXJl";
}

std::string makeIdToken(double expiresAt, std::string_view uid, std::string_view provider) {
  return makeIdToken(platform::Json{{"iss", "https://securetoken.google.com/demo-authshell"},
                                    {"sub", uid},
                                    {"user_id", uid},
                                    {"auth_time", expiresAt - 3600},
                                    {"iat", expiresAt - 3600},
                                    {"exp", expiresAt},
                                    {"firebase", {{"sign_in_provider", provider}}}});
}

}  // namespace testing_support
