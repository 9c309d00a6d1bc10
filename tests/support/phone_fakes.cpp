/*
 * These doubles hold what the client hands them until the test releases it: timer work by its
 * delay, a page's completion, and replies by the last part of the request path. Each guards its
 * state with a mutex, so client and test may call from different threads. Timer work and
 * completions are moved out under the lock and handed on after it is released, so they can call
 * back into the same object.
 */
#include "tests/support/phone_fakes.h"

namespace testing_support {
namespace {

// A path without a slash comes back whole, because npos + 1 wraps to 0.
std::string endpointOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

void ManualPhoneTimer::runAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  waiting_.emplace_back(delay, std::move(work));
}

bool ManualPhoneTimer::fire(std::chrono::milliseconds delay) {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      // The delay serves only as a key and no time is waited for; entries with equal delays leave
      // in the order they were added, one per call.
      if (it->first != delay) continue;
      work = std::move(it->second);
      waiting_.erase(it);
      break;
    }
  }
  if (!work) return false;
  // The work is posted, not called, so a true result does not mean it has run yet.
  platform::asio::post(workQueue_, std::move(work));
  return true;
}

std::size_t ManualPhoneTimer::waiting(std::chrono::milliseconds delay) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      waiting_.begin(), waiting_.end(), [&](const auto& entry) { return entry.first == delay; }));
}

void ScriptedPresenter::present(const std::string& url,
                                std::function<bool(const std::string&)> isCallback,
                                std::function<void(service::Outcome<std::string>)> done) {
  std::lock_guard lock(mutex_);
  urls_.push_back(url);
  // A new page replaces the previous predicate and completion; a completion still pending is
  // dropped without being called.
  isCallback_ = std::move(isCallback);
  done_ = std::move(done);
}

service::PresentPage ScriptedPresenter::presentPage() {
  return [this](const std::string& url, std::function<bool(const std::string&)> isCallback,
                std::function<void(service::Outcome<std::string>)> done) {
    present(url, std::move(isCallback), std::move(done));
  };
}

std::vector<std::string> ScriptedPresenter::urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

bool ScriptedPresenter::isCallback(const std::string& url) const {
  std::lock_guard lock(mutex_);
  // The predicate runs with the lock held, so it must not call back into this presenter.
  return isCallback_ && isCallback_(url);
}

bool ScriptedPresenter::finish(service::Outcome<std::string> outcome) {
  std::function<void(service::Outcome<std::string>)> done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(done_);
    // A moved-from function has an unspecified state; clearing it makes a second finish return
    // false.
    done_ = nullptr;
  }
  if (!done) return false;
  done(std::move(outcome));
  return true;
}

EndpointReplies::EndpointReplies(FakeService& fake) : fake_(fake) {
  // The responder shares ownership of the mutex and the replies instead of capturing this, so both
  // live as long as the responder does.
  fake_.setResponder([mutex = mutex_, replies = replies_](
                         const RecordedRequest& request) -> std::optional<ScriptedReply> {
    std::lock_guard lock(*mutex);
    auto& queue = (*replies)[endpointOf(request.path())];
    if (queue.empty()) return ScriptedReply::serviceError("NO_REPLY_SCRIPTED", 500);
    ScriptedReply reply = queue.front();
    queue.pop_front();
    return reply;
  });
}

void EndpointReplies::add(const std::string& endpoint, ScriptedReply reply) {
  std::lock_guard lock(*mutex_);
  (*replies_)[endpoint].push_back(std::move(reply));
}

std::vector<platform::JSObject> EndpointReplies::bodies(const std::string& endpoint) const {
  std::vector<platform::JSObject> bodies;
  for (const auto& request : fake_.requests()) {
    if (endpointOf(request.path()) != endpoint) continue;
    // An empty body is read as JSON null, so each matching request adds one entry and count()
    // stays equal to the number of requests.
    bodies.push_back(
        platform::JSObject::parse(request.body.empty() ? "null" : request.body, nullptr, false));
  }
  return bodies;
}

}  // namespace testing_support
