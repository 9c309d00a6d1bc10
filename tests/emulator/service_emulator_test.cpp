// The real client against the local Authentication emulator, whose address (host:port) comes in
// AUTHSHELL_EMULATOR (scripts/test sets it; by hand: scripts/emulator start /tmp/some-dir).
#include <gtest/gtest.h>

#include "service/errors.h"
#include "service/token/id_token.h"
#include "tests/support/auth_harness.h"
#include "tests/support/emulator_peer.h"

namespace {

using service::AuthDataResult;
using service::Completion;
using testing_support::awaitSignIn;
using testing_support::customToken;
using testing_support::emulatorAddress;
using testing_support::kEmulatorNotSet;
using testing_support::ListenerLog;
using testing_support::makeClient;
using testing_support::randomHex;
using testing_support::ScratchFolder;
using testing_support::uniqueEmail;

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(emulatorAddress().empty()) << kEmulatorNotSet;
    client = makeClient(dir.path(), emulatorAddress());
    // The log is attached at once, so its first entry in a test is the signed-out state, "-", from
    // the registration.
    listeners.attach(*client);
  }

  // The old client is destroyed before the new one opens the folder; a plain assignment would
  // build the new client first and have two on the same folder. The result has no listeners
  // attached, so a test adds its own.
  std::unique_ptr<service::Auth> restart() {
    client.reset();
    return makeClient(dir.path(), emulatorAddress());
  }

  service::Outcome<AuthDataResult> createUser(const std::string& email,
                                              const std::string& password) {
    // awaitSignIn() hands in the completion and waits for its outcome, so the tests read as
    // sequential code although the client answers through a callback.
    return awaitSignIn([&](Completion<AuthDataResult> done) {
      client->createUser(email, password, std::move(done));
    });
  }
  service::Outcome<AuthDataResult> signIn(const std::string& email, const std::string& password) {
    return awaitSignIn(
        [&](Completion<AuthDataResult> done) { client->signIn(email, password, std::move(done)); });
  }

  ScratchFolder dir;
  std::unique_ptr<service::Auth> client;
  ListenerLog listeners;
};

TEST_F(EmulatorTest, SignsUpSignsOutAndSignsInWithTheEventsEachCauses) {
  const std::string email = uniqueEmail("user");
  auto created = createUser(email, "secret-1");
  ASSERT_TRUE(created.ok()) << created.error().message;
  ASSERT_TRUE(created->user.has_value());
  const std::string uid = created->user->uid;
  EXPECT_EQ(created->user->email, email);
  EXPECT_FALSE(created->user->isAnonymous);
  // A fatal check, because the next line reads element 0.
  ASSERT_EQ(created->user->providerData.size(), 1u);
  EXPECT_EQ(created->user->providerData[0].providerId, "password");
  EXPECT_TRUE(created->user->metadata.creationTime.has_value());
  EXPECT_EQ(created->additionalUserInfo->providerId, "password");
  EXPECT_TRUE(created->additionalUserInfo->isNewUser);
  EXPECT_EQ(client->currentUser()->uid, uid);
  // The registration calls (signed out), then the sign-up.
  EXPECT_EQ(listeners.states, (std::vector<std::string>{"-", uid}));
  EXPECT_EQ(listeners.tokens, (std::vector<std::string>{"-", uid}));

  EXPECT_TRUE(client->signOut().ok());
  // signOut() returns its outcome directly, while the listener calls go through the main queue and
  // need it to run.
  platform::drainMainQueue();
  EXPECT_FALSE(client->currentUser().has_value());
  EXPECT_EQ(listeners.states.back(), "-");
  EXPECT_EQ(listeners.tokens.back(), "-");

  auto signedIn = signIn(email, "secret-1");
  ASSERT_TRUE(signedIn.ok()) << signedIn.error().message;
  EXPECT_EQ(signedIn->user->uid, uid);
  EXPECT_FALSE(signedIn->additionalUserInfo->isNewUser);
  // One entry for each step: registration "-", sign-up uid, sign-out "-", sign-in uid. A repeated
  // notification would lengthen the list.
  EXPECT_EQ(listeners.states, (std::vector<std::string>{"-", uid, "-", uid}));
  EXPECT_EQ(listeners.tokens, (std::vector<std::string>{"-", uid, "-", uid}));
}

TEST_F(EmulatorTest, ServiceRefusalsArriveWithTheirCodesAndChangeNothing) {
  const std::string email = uniqueEmail("user");
  // This account makes the wrong-password and duplicate-email rows possible; the sign-out lets the
  // loop check that no refusal signs anyone in.
  ASSERT_TRUE(createUser(email, "secret-1").ok());
  ASSERT_TRUE(client->signOut().ok());
  platform::drainMainQueue();

  // One row is a deferred call with the code and exact message it must fail with. The calls run in
  // the loop, after the state count is taken, and in the order listed.
  struct Case {
    std::string name;
    std::function<service::Outcome<AuthDataResult>()> run;
    int code;
    std::string message;
  };
  // The unknown-email and weak-password rows draw unique addresses, so each fails for its own
  // reason; "12" has 2 characters where 6 are needed.
  const std::vector<Case> cases = {
      {"wrong password", [&] { return signIn(email, "wrong-1"); }, 17009,
       service::defaultMessage(service::AuthErrorCode::kWrongPassword)},
      {"unknown email", [&] { return signIn(uniqueEmail("user"), "secret-1"); }, 17011,
       service::defaultMessage(service::AuthErrorCode::kUserNotFound)},
      {"weak password", [&] { return createUser(uniqueEmail("user"), "12"); }, 17026,
       "The password must be 6 characters long or more."},
      {"duplicate email", [&] { return createUser(email, "secret-2"); }, 17007,
       "The email address is already in use by another account."},
      {"empty email", [&] { return signIn("", ""); }, 17008,
       service::defaultMessage(service::AuthErrorCode::kInvalidEmail)},
  };
  const auto statesBefore = listeners.states.size();
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since the rows share the assertions.
    SCOPED_TRACE(c.name);
    const auto outcome = c.run();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(outcome.error().message, c.message);
    EXPECT_FALSE(client->currentUser().has_value());
  }
  EXPECT_EQ(listeners.states.size(), statesBefore);
}

TEST_F(EmulatorTest, SignsInAnonymouslyOnceAndLinksAPasswordToThatUser) {
  auto first = awaitSignIn(
      [&](Completion<AuthDataResult> done) { client->signInAnonymously(std::move(done)); });
  ASSERT_TRUE(first.ok()) << first.error().message;
  const std::string uid = first->user->uid;
  EXPECT_TRUE(first->user->isAnonymous);
  EXPECT_TRUE(first->additionalUserInfo->isNewUser);
  EXPECT_EQ(first->additionalUserInfo->providerId, "");

  // A second call answers with the same user and no additional information.
  auto second = awaitSignIn(
      [&](Completion<AuthDataResult> done) { client->signInAnonymously(std::move(done)); });
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->user->uid, uid);
  EXPECT_FALSE(second->additionalUserInfo.has_value());
  EXPECT_FALSE(second->credential.has_value());
  // Taken after the second anonymous call, so the difference checked later comes from the link
  // alone.
  const auto tokensBefore = listeners.tokens.size();

  const std::string email = uniqueEmail("user");
  auto linked = awaitSignIn([&](Completion<AuthDataResult> done) {
    client->link(*client->currentUser(), service::AuthClient::emailCredential(email, "secret-1"),
                 std::move(done));
  });
  ASSERT_TRUE(linked.ok()) << linked.error().message;
  // Linking keeps the uid: the anonymous account itself gains the email and password.
  EXPECT_EQ(linked->user->uid, uid);
  EXPECT_EQ(linked->user->email, email);
  EXPECT_FALSE(linked->user->isAnonymous);
  EXPECT_EQ(client->currentUser()->email, email);
  // Same user, new token: only the ID-token listener hears of it.
  EXPECT_EQ(listeners.states, (std::vector<std::string>{"-", uid}));
  EXPECT_EQ(listeners.tokens.size(), tokensBefore + 1);

  // Linking the same provider again is refused before anything is sent.
  auto again = awaitSignIn([&](Completion<AuthDataResult> done) {
    // The password "x" is shorter than the 6 characters the service asks for, yet the error is
    // 17015 and not 17026: the linked-provider check comes first.
    client->link(*client->currentUser(), service::AuthClient::emailCredential(email, "x"),
                 std::move(done));
  });
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, 17015);

  // The account now signs in with the password.
  ASSERT_TRUE(client->signOut().ok());
  auto signedIn = signIn(email, "secret-1");
  ASSERT_TRUE(signedIn.ok());
  EXPECT_EQ(signedIn->user->uid, uid);
}

TEST_F(EmulatorTest, SignsInWithACustomTokenAndReportsItsClaims) {
  // A random uid makes the account new on each run, as isNewUser expects, even if the emulator
  // still holds users of earlier tests.
  const std::string uid = "custom-" + randomHex();
  auto signedIn = awaitSignIn([&](Completion<AuthDataResult> done) {
    client->signInWithCustomToken(customToken(uid, {{"role", "admin"}}), std::move(done));
  });
  ASSERT_TRUE(signedIn.ok()) << signedIn.error().message;
  EXPECT_EQ(signedIn->user->uid, uid);
  EXPECT_TRUE(signedIn->additionalUserInfo->isNewUser);

  auto result = testing_support::await<service::AuthTokenResult>(
      [&](Completion<service::AuthTokenResult> done) {
        // With false no refresh is forced; the claim put into the custom token, role = admin, must
        // appear among the claims of the ID token.
        client->getIdTokenResult(*client->currentUser(), false, std::move(done));
      });
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->signInProvider, "custom");
  EXPECT_EQ(result->claims["role"], "admin");
  EXPECT_GT(result->expirationDate, result->issuedAtDate);

  // A forced refresh goes to the token service and hands out a new token.
  auto refreshed = testing_support::await<service::AuthTokenResult>(
      [&](Completion<service::AuthTokenResult> done) {
        client->getIdTokenResult(*client->currentUser(), true, std::move(done));
      });
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
  // The claim must carry over into the refreshed token and not be lost with the first one.
  EXPECT_EQ(refreshed->claims["role"], "admin");

  auto malformed = awaitSignIn([&](Completion<AuthDataResult> done) {
    client->signInWithCustomToken("not-a-token", std::move(done));
  });
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().code, 17000);
}

TEST_F(EmulatorTest, ARestartedClientRestoresTheUserBeforeItsFirstListenerCall) {
  const std::string email = uniqueEmail("user");
  auto created = createUser(email, "secret-1");
  ASSERT_TRUE(created.ok());
  const std::string uid = created->user->uid;

  client = restart();
  // Checked before the main queue runs: the user has to be restored by the time makeClient()
  // returns.
  ASSERT_TRUE(client->currentUser().has_value());
  EXPECT_EQ(client->currentUser()->uid, uid);
  EXPECT_EQ(client->currentUser()->email, email);
  // A separate log, because `listeners` already holds the entries of the first client.
  ListenerLog restarted;
  restarted.attach(*client);
  platform::drainMainQueue();
  // A single uid entry with no "-" before it shows that the listener wasn't told of a signed-out
  // state first.
  EXPECT_EQ(restarted.states, (std::vector<std::string>{uid}));
  EXPECT_EQ(restarted.tokens, (std::vector<std::string>{uid}));

  // The restored session works against the service.
  auto token = testing_support::await<std::string>(
      [&](Completion<std::string> done) { client->getIdToken(true, std::move(done)); });
  // The call forces a refresh, so success depends on the service accepting the restored session,
  // not on a stored token.
  ASSERT_TRUE(token.ok()) << token.error().message;

  // After a sign-out the next start is signed out.
  ASSERT_TRUE(client->signOut().ok());
  // The folder is the same one that restored the user a moment ago, so a signed-out start means
  // that signOut() ended the stored session too.
  client = restart();
  EXPECT_FALSE(client->currentUser().has_value());
}

}  // namespace
