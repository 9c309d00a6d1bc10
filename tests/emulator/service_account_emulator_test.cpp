// The account operations of the real client against the local Authentication emulator (address
// in AUTHSHELL_EMULATOR); mailed codes are read from the emulator's out-of-band code list.
#include <gtest/gtest.h>

#include "service/errors.h"
#include "tests/support/auth_harness.h"
#include "tests/support/emulator_peer.h"

namespace {

using service::AuthDataResult;
using service::Completion;
using service::Json;
using testing_support::emulatorAddress;
using testing_support::kEmulatorNotSet;
using testing_support::lastOobCode;
using testing_support::ScratchFolder;
using testing_support::uniqueEmail;

class AccountEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(emulatorAddress().empty()) << kEmulatorNotSet;
    client = testing_support::makeClient(dir.path(), emulatorAddress());
    listeners.attach(*client);
  }

  // Waits up to 20 seconds for a call that yields no value. An empty result means success, so
  // ASSERT_FALSE(run(...)) reads as "the call succeeded".
  std::optional<service::Error> run(const std::function<void(Completion<void>)>& start) {
    return testing_support::awaitError(start, std::chrono::seconds(20));
  }

  // Signs up with the fixed password "secret-1", which later sign-ins in the tests rely on. The
  // returned user is a copy taken now; later changes show in client->currentUser().
  service::User createUser(const std::string& email) {
    auto created = testing_support::awaitSignIn(
        [&](auto done) { client->createUser(email, "secret-1", done); });
    EXPECT_TRUE(created.ok()) << created.error().message;
    return *client->currentUser();
  }

  service::Outcome<AuthDataResult> signIn(const std::string& email, const std::string& password) {
    return testing_support::awaitSignIn([&](auto done) { client->signIn(email, password, done); });
  }

  // Declared before the client, so destroyed after it: the folder stays in place as long as the
  // client that was given its path.
  ScratchFolder dir;
  std::unique_ptr<service::Auth> client;
  testing_support::ListenerLog listeners;
};

TEST_F(AccountEmulatorTest, ChangesProfileEmailAndPassword) {
  const auto user = createUser(uniqueEmail("account"));
  service::ProfileChange profile;
  profile.displayName = "Ann";
  profile.photoUrl = std::optional<std::string>("https://example.com/ann.png");
  ASSERT_FALSE(run([&](auto done) { client->updateProfile(user, profile, done); }));
  EXPECT_EQ(client->currentUser()->displayName, "Ann");

  const std::string email = uniqueEmail("account");
  // `user` is the copy from the sign-up and keeps the old address; the new one is read from
  // currentUser().
  ASSERT_FALSE(run([&](auto done) { client->updateEmail(user, email, done); }));
  EXPECT_EQ(client->currentUser()->email, email);
  ASSERT_FALSE(run([&](auto done) { client->updatePassword(user, "secret-2", done); }));

  // A reload after a fresh start sees the changes the service kept.
  ASSERT_TRUE(client->signOut().ok());
  // Signing in with the new address and password together proves that both changes reached the
  // service.
  ASSERT_TRUE(signIn(email, "secret-2").ok());
  ASSERT_FALSE(run([&](auto done) { client->reload(*client->currentUser(), done); }));
  EXPECT_EQ(client->currentUser()->displayName, "Ann");
  EXPECT_EQ(client->currentUser()->photoUrl, "https://example.com/ann.png");
  // The old password is refused with 17009, the wrong-password code, so the change replaced it
  // rather than adding a second one.
  EXPECT_EQ(signIn(email, "secret-1").error().code, 17009);
}

TEST_F(AccountEmulatorTest, VerifiesTheEmailAndResetsThePasswordWithMailedCodes) {
  const std::string email = uniqueEmail("account");
  const auto user = createUser(email);
  EXPECT_FALSE(user.emailVerified);
  ASSERT_FALSE(run([&](auto done) { client->sendEmailVerification(user, std::nullopt, done); }));
  // The emulator's list is searched by address and kind of mail, so the unique address keeps other
  // tests' codes out.
  const auto verify = lastOobCode(email, "VERIFY_EMAIL");
  ASSERT_TRUE(verify.has_value());
  ASSERT_FALSE(run([&](auto done) { client->applyActionCode((*verify)["oobCode"], done); }));
  // The code is applied at the service; the reload brings the verified flag into the current user
  // before it is read.
  ASSERT_FALSE(run([&](auto done) { client->reload(user, done); }));
  EXPECT_TRUE(client->currentUser()->emailVerified);

  ASSERT_FALSE(run([&](auto done) { client->sendPasswordReset(email, std::nullopt, done); }));
  const auto reset = lastOobCode(email, "PASSWORD_RESET");
  ASSERT_TRUE(reset.has_value());
  ASSERT_FALSE(
      run([&](auto done) { client->confirmPasswordReset((*reset)["oobCode"], "secret-3", done); }));
  // Signing out first makes the sign-in below start afresh and rest on the reset password.
  ASSERT_TRUE(client->signOut().ok());
  EXPECT_TRUE(signIn(email, "secret-3").ok());

  const auto bad = run([&](auto done) { client->applyActionCode("not-a-code", done); });
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->code, 17030);
}

TEST_F(AccountEmulatorTest, SignsInAndLinksWithMailedSignInLinks) {
  service::ActionCodeSettings settings;
  settings.url = "https://app.example.com/finish";
  settings.handleCodeInApp = true;
  const std::string email = uniqueEmail("account");
  ASSERT_FALSE(run([&](auto done) { client->sendSignInLink(email, settings, done); }));
  const auto mailed = lastOobCode(email, "EMAIL_SIGNIN");
  ASSERT_TRUE(mailed.has_value());
  // signInWithEmailLink() takes the whole link, not the bare oobCode that applyActionCode() is
  // given.
  const std::string link = (*mailed)["oobLink"];
  EXPECT_TRUE(client->isSignInWithEmailLink(link));
  auto signedIn = testing_support::awaitSignIn(
      [&](auto done) { client->signInWithEmailLink(email, link, done); });
  ASSERT_TRUE(signedIn.ok()) << signedIn.error().message;
  EXPECT_EQ(client->currentUser()->email, email);
  // No account had this address before, so the link sign-in creates one and reports a new user.
  EXPECT_TRUE(signedIn->additionalUserInfo->isNewUser);

  // An anonymous user links an email with a link.
  ASSERT_TRUE(client->signOut().ok());
  ASSERT_TRUE(
      testing_support::awaitSignIn([&](auto done) { client->signInAnonymously(done); }).ok());
  // The first address now has an account, so a second one is needed for a link that can succeed.
  const std::string other = uniqueEmail("account");
  ASSERT_FALSE(run([&](auto done) { client->sendSignInLink(other, settings, done); }));
  const auto second = lastOobCode(other, "EMAIL_SIGNIN");
  ASSERT_TRUE(second.has_value());
  auto linked = testing_support::awaitSignIn([&](auto done) {
    client->link(*client->currentUser(),
                 service::AuthClient::emailLinkCredential(other, (*second)["oobLink"]), done);
  });
  ASSERT_TRUE(linked.ok()) << linked.error().message;
  EXPECT_EQ(client->currentUser()->email, other);
  EXPECT_FALSE(client->currentUser()->isAnonymous);
}

TEST_F(AccountEmulatorTest, ListsMethodsUnlinksAndDeletes) {
  const std::string email = uniqueEmail("account");
  auto user = createUser(email);
  const auto methods = testing_support::await<std::vector<std::string>>(
      [&](auto done) { client->fetchSignInMethods(email, done); });
  ASSERT_TRUE(methods.ok()) << methods.error().message;
  EXPECT_EQ(*methods, (std::vector<std::string>{"password"}));

  auto unlinked = testing_support::await<service::User>(
      [&](auto done) { client->unlink(user, "password", done); });
  ASSERT_TRUE(unlinked.ok()) << unlinked.error().message;
  // Unlinking the sole provider leaves an account with no providers, yet the user stays signed in,
  // as the delete call below needs.
  EXPECT_TRUE(unlinked->providerData.empty());

  // The current user is passed instead of `user`, which was copied before the unlink.
  ASSERT_FALSE(run([&](auto done) { client->deleteUser(*client->currentUser(), done); }));
  EXPECT_FALSE(client->currentUser().has_value());
  EXPECT_EQ(listeners.states.back(), "-");
  // 17011 is the code for an unknown user: the account is gone from the service, not just from the
  // client.
  EXPECT_EQ(signIn(email, "secret-1").error().code, 17011);
}

}  // namespace
