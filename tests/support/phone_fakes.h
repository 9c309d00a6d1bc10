// Test doubles for phone verification: a timer fired by hand (work posted to the client's work
// queue), a hosted-page presenter the test answers, and a fake service scripted per endpoint.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/asio.h"
#include "service/phone/phone_verifier.h"
#include "tests/support/fake_service.h"

namespace testing_support {

class ManualPhoneTimer : public service::PhoneTimer {
 public:
  explicit ManualPhoneTimer(platform::asio::any_io_executor workQueue)
      : workQueue_(std::move(workQueue)) {}

  void runAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
  // Posts the oldest work waiting with `delay` to the work queue. False when none waits.
  bool fire(std::chrono::milliseconds delay);
  std::size_t waiting(std::chrono::milliseconds delay) const;

 private:
  platform::asio::any_io_executor workQueue_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waiting_;
};

class ScriptedPresenter {
 public:
  void present(const std::string& url, std::function<bool(const std::string&)> isCallback,
               std::function<void(service::Outcome<std::string>)> done);
  // `present` as the client takes it; the presenter must outlive it.
  service::PresentPage presentPage();

  std::vector<std::string> urls() const;
  bool isCallback(const std::string& url) const;
  // Finishes the page shown last. False when none is showing.
  bool finish(service::Outcome<std::string> outcome);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  std::function<bool(const std::string&)> isCallback_;
  std::function<void(service::Outcome<std::string>)> done_;
};

// Answers each request from the replies queued for its endpoint (the last path segment, e.g.
// "sendVerificationCode"); an endpoint without replies gets a service error.
class EndpointReplies {
 public:
  explicit EndpointReplies(FakeService& fake);
  void add(const std::string& endpoint, ScriptedReply reply);
  // The bodies received for `endpoint`, in order.
  std::vector<platform::JSObject> bodies(const std::string& endpoint) const;
  std::size_t count(const std::string& endpoint) const { return bodies(endpoint).size(); }

 private:
  FakeService& fake_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, std::deque<ScriptedReply>>> replies_ =
      std::make_shared<std::map<std::string, std::deque<ScriptedReply>>>();
};

}  // namespace testing_support
