// Destroying the client while work is still under way: a request in flight, a header lookup or a
// reCAPTCHA step that answers after the client is gone. Nothing may run against the dead client
// (the sanitizer build shows any use of freed memory), and no completion is called.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"

namespace {

using service::AuthDataResult;
using testing_support::FakeService;
using testing_support::ScratchFolder;
using testing_support::ScriptedReply;
using namespace std::chrono_literals;

ScriptedReply session(std::chrono::milliseconds delay) {
  ScriptedReply reply =
      ScriptedReply::json({{"idToken", "t"}, {"refreshToken", "r"}, {"expiresIn", "3600"}});
  reply.delay = delay;
  return reply;
}

// Polls `done` for up to two seconds.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Keeps the callback it is given and calls it when the test says so.
template <typename... Args>
class Held {
 public:
  void keep(std::function<void(Args...)> done) {
    std::lock_guard lock(mutex_);
    held_ = std::move(done);
  }
  bool holding() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(held_);
  }
  void answer(Args... args) {
    std::function<void(Args...)> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(held_);
    }
    done(std::move(args)...);
  }

 private:
  std::mutex mutex_;
  std::function<void(Args...)> held_;
};

class HeldHeartbeat : public service::HeartbeatSource, public Held<std::optional<std::string>> {
 public:
  void headerValue(std::function<void(std::optional<std::string>)> done) override {
    keep(std::move(done));
  }
};

class HeldRecaptcha : public service::RecaptchaLibrary, public Held<service::Outcome<void>> {
 public:
  bool hasActionType() const override { return true; }
  void setUp(const std::string&, service::Completion<void> done) override { keep(std::move(done)); }
  void token(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done("token");
  }
};

TEST(ShutdownTest, TheClientCanGoWhileItsRequestIsInFlight) {
  FakeService fake;
  // The reply lands at a range of moments around the client's end: before, during, after it.
  for (int offset = 0; offset <= 30; offset += 3) {
    SCOPED_TRACE(offset);
    ScratchFolder dir;
    fake.setDefaultReply(session(15ms));
    const std::size_t before = fake.requestCount();
    auto client = testing_support::makeClient(dir.path(), fake.hostAndPort());
    std::atomic<bool> completed = false;
    client->signIn("a@example.com", "pw",
                   [&](service::Outcome<AuthDataResult>) { completed = true; });
    ASSERT_TRUE(eventually([&] { return fake.requestCount() > before; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(offset));
    client.reset();
    std::this_thread::sleep_for(20ms);
    platform::drainMainQueue();
    EXPECT_FALSE(completed);
  }
}

TEST(ShutdownTest, AHeaderLookupThatAnswersAfterTheClientIsGoneIsHarmless) {
  FakeService fake;
  ScratchFolder dir;
  auto heartbeat = std::make_shared<HeldHeartbeat>();
  service::ClientSettings settings;
  settings.heartbeat = heartbeat;
  auto client = testing_support::makeClient(dir.path(), fake.hostAndPort(), settings);
  client->signIn("a@example.com", "pw", {});
  ASSERT_TRUE(eventually([&] { return heartbeat->holding(); }));
  client.reset();
  heartbeat->answer("late-heartbeat");
  platform::drainMainQueue();
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST(ShutdownTest, AReCaptchaStepThatAnswersAfterTheClientIsGoneIsHarmless) {
  FakeService fake;
  fake.enqueue(ScriptedReply::serviceError("MISSING_RECAPTCHA_TOKEN : Token required", 400));
  fake.enqueue(ScriptedReply::json(
      {{"recaptchaKey", "projects/p/keys/site-key-1"},
       {"recaptchaEnforcementState",
        {{{"provider", "EMAIL_PASSWORD_PROVIDER"}, {"enforcementState", "ENFORCE"}}}}}));
  ScratchFolder dir;
  auto library = std::make_shared<HeldRecaptcha>();
  service::ClientSettings settings;
  settings.recaptcha = library;
  auto client = testing_support::makeClient(dir.path(), fake.hostAndPort(), settings);
  client->signIn("a@example.com", "pw", {});
  ASSERT_TRUE(eventually([&] { return library->holding(); }));
  client.reset();
  library->answer(service::Outcome<void>::success());
  platform::drainMainQueue();
  EXPECT_EQ(fake.requestCount(), 2u);
}

}  // namespace
