// A test fixture with a real client signed in with email and password against a recording fake
// service, for tests of what the next calls send and what they do to the kept user.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/token_fakes.h"

namespace testing_support {

class SignedInTest : public ::testing::Test {
 protected:
  // Signs "a@example.com" in with the ID token "token-1" (and "refresh-1") lasting `expiresIn`
  // seconds; `account` answers the lookup that follows. The client reads `clock`; the listener
  // log starts empty once the sign-in is done.
  void signIn(const service::Json& account, service::ClientSettings settings = {},
              const std::string& expiresIn = "3600");

  std::optional<service::Error> run(const std::function<void(service::Completion<void>)>& start);
  // The requests made since the sign-in.
  std::vector<RecordedRequest> sent() const;
  service::User user() const { return *client->currentUser(); }

  ManualClock clock;
  ScratchFolder dir;
  FakeService fake;
  std::unique_ptr<service::Auth> client;
  ListenerLog listeners;
  std::size_t signInRequests = 0;
};

}  // namespace testing_support
