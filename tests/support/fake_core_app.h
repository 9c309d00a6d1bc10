// A stand-in for the client's core: whether a default application exists, whether the service
// configuration file gave options, what `configure` answers, and the client it hands out.
#pragma once

#include <memory>
#include <optional>

#include "service/app/core_app.h"
#include "tests/support/fake_auth_client.h"

namespace testing_support {

class FakeCoreApp : public service::CoreApp {
 public:
  explicit FakeCoreApp(std::shared_ptr<FakeAuthClient> client = std::make_shared<FakeAuthClient>())
      : client_(std::move(client)) {}

  // Scripted.
  bool defaultAppConfigured = false;
  std::optional<service::Options> options = service::Options{};  // nothing: file missing
  std::optional<service::Error> refusal;
  bool clientAvailable = true;

  // Observed.
  int configureCount = 0;

  FakeAuthClient& client() { return *client_; }

  bool hasDefaultApp() const override { return defaultAppConfigured; }
  std::optional<service::Options> defaultOptions() override { return options; }
  service::Outcome<void> configure(const service::Options&) override {
    ++configureCount;
    if (refusal) return service::Outcome<void>::failure(*refusal);
    defaultAppConfigured = true;
    return service::Outcome<void>::success();
  }
  service::AuthClient* auth() override {
    return defaultAppConfigured && clientAvailable ? client_.get() : nullptr;
  }

 private:
  std::shared_ptr<FakeAuthClient> client_;
};

}  // namespace testing_support
