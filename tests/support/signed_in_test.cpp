/*
 * Signs a real client in against the fake service and counts the requests that took. `sent` skips
 * that many, so a test sees just what its own calls sent.
 */
#include "tests/support/signed_in_test.h"

namespace testing_support {

void SignedInTest::signIn(const service::Json& account, service::ClientSettings settings,
                          const std::string& expiresIn) {
  settings.clock = clock.clock();
  client = makeClient(dir.path(), fake.hostAndPort(), std::move(settings));
  listeners.attach(*client);
  // Replies are queued in the order the sign-in asks for them: tokens, then the account.
  fake.enqueue(ScriptedReply::json(
      {{"idToken", "token-1"}, {"refreshToken", "refresh-1"}, {"expiresIn", expiresIn}}));
  fake.enqueue(ScriptedReply::json(account));
  ASSERT_TRUE(awaitSignIn([&](auto done) { client->signIn("a@example.com", "pw", done); }).ok());
  // Deliver waiting listener calls before clearing, or they would land in the test's log.
  platform::drainMainQueue();
  listeners.states.clear();
  listeners.tokens.clear();
  signInRequests = fake.requestCount();
}

std::optional<service::Error> SignedInTest::run(
    const std::function<void(service::Completion<void>)>& start) {
  return awaitError(start);
}

std::vector<RecordedRequest> SignedInTest::sent() const {
  auto all = fake.requests();
  return {all.begin() + static_cast<std::ptrdiff_t>(signInRequests), all.end()};
}

}  // namespace testing_support
