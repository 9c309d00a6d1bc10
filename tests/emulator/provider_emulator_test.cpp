// The native provider flows against the local Authentication emulator (address in
// AUTHSHELL_EMULATOR), with the device's libraries scripted by a device profile: sign-in and link
// with Google, Apple and Facebook limited login and their events, an account that exists with
// another credential, skipNativeAuth, and cancelled and failed sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "platform/device/device_profile.h"
#include "platform/main_queue.h"
#include "platform/providers/apple_id_authorization.h"
#include "tests/support/auth_harness.h"
#include "tests/support/emulator_peer.h"
#include "tests/support/real_core_app.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::CallAnswer;
using platform::JSObject;
using platform::Json;
using testing_support::emulatorAddress;
using testing_support::kEmulatorNotSet;
using testing_support::RealPlugin;
using testing_support::ScratchFolder;
using testing_support::uniqueEmail;

// Plugin configuration shared by the pages of this file; it names the three providers whose native
// flows are scripted.
const Json kProviders = {{"providers", {"apple.com", "google.com", "facebook.com"}}};

// Replaces the process-wide device profile. The JSON goes through text because
// parseDeviceProfile() is given text; a profile that doesn't parse records a failure and leaves
// the current one in place.
void setDevice(const Json& profile) {
  auto parsed = platform::parseDeviceProfile(profile.dump());
  ASSERT_TRUE(parsed.ok()) << parsed.errorIfAny().value_or("");
  platform::DeviceProfile::setCurrent(*parsed);
}

std::vector<std::string> providerIds(const JSObject& user) {
  std::vector<std::string> ids;
  for (const auto& info : user["providerData"]) ids.push_back(info["providerId"]);
  std::sort(ids.begin(), ids.end());
  return ids;
}

class ProviderEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(emulatorAddress().empty()) << kEmulatorNotSet;
    // Apple's authorizations are process-wide state and would outlive a test; forgetting them
    // makes the next one a first authorization, which is when the name is handed out.
    platform::AuthorizationController::forgetAuthorizations();
  }
  // Runs after a failed test body too, so one test's scripted sheets don't reach the next.
  void TearDown() override { platform::DeviceProfile::setCurrent({}); }

  ScratchFolder dir;
};

TEST_F(ProviderEmulatorTest, GoogleSignsInThenAppleAndFacebookAreLinked) {
  RealPlugin page(dir.path(), emulatorAddress(), {}, kProviders);
  page.listen("authStateChange");
  page.listen("idTokenChange");
  platform::drainMainQueue();
  const std::string email = uniqueEmail("google");
  // The subject and the Apple user derive from a unique address, so a repeated run against the
  // same emulator still meets a new account and isNewUser stays true.
  const std::string sub = "g-" + email;
  setDevice(
      {{"google", {{"outcome", "authorize"}, {"sub", sub}, {"email", email}, {"name", "Gee"}}},
       {"apple", {{"outcome", "authorize"}, {"user", "a-" + email}, {"email", email}}},
       {"facebook", {{"outcome", "authorize"}, {"sub", "f-" + email}, {"email", email}}}});

  CallAnswer google = page.call("signInWithGoogle");
  ASSERT_EQ(google.kind, CallAnswer::Kind::kResolve) << google.message;
  // Kept for the uid comparisons after the links: linking must extend this account, not switch to
  // another.
  const JSObject& user = (*google.data)["user"];
  EXPECT_EQ(user["email"], email);
  EXPECT_EQ(providerIds(user), (std::vector<std::string>{"google.com"}));
  EXPECT_EQ((*google.data)["credential"]["providerId"], "google.com");
  EXPECT_TRUE((*google.data)["credential"]["serverAuthCode"].is_string());
  EXPECT_EQ((*google.data)["additionalUserInfo"]["isNewUser"], true);
  ASSERT_TRUE(
      platform::runMainQueueUntil([&] { return page.events("idTokenChange").size() == 1; }));
  EXPECT_EQ(page.events("authStateChange").back()["user"]["uid"], user["uid"]);

  CallAnswer apple = page.call("linkWithApple");
  ASSERT_EQ(apple.kind, CallAnswer::Kind::kResolve) << apple.message;
  EXPECT_EQ((*apple.data)["user"]["uid"], user["uid"]);
  // The name of Apple's first authorization is handed to the page.
  EXPECT_EQ((*apple.data)["user"]["displayName"], "Sam Example");
  // The nonce's value can't be known beforehand, so its length of 32 characters is checked
  // instead.
  EXPECT_EQ((*apple.data)["credential"]["nonce"].get<std::string>().size(), 32u);
  EXPECT_TRUE((*apple.data)["credential"]["authorizationCode"].is_string());

  CallAnswer facebook = page.call("linkWithFacebook", {{"useLimitedLogin", true}});
  ASSERT_EQ(facebook.kind, CallAnswer::Kind::kResolve) << facebook.message;
  // providerIds() sorts, so google.com comes last although it was the first provider of the
  // account.
  EXPECT_EQ(providerIds((*facebook.data)["user"]),
            (std::vector<std::string>{"apple.com", "facebook.com", "google.com"}));
  // Each link brought a new ID token.
  ASSERT_TRUE(
      platform::runMainQueueUntil([&] { return page.events("idTokenChange").size() >= 3; }));

  // Linking a provider again is refused by the client.
  CallAnswer again = page.call("linkWithGoogle");
  // Google is already on the account from the sign-in that created it, so no earlier link call is
  // needed to cause this refusal.
  EXPECT_EQ(again.code, "auth/provider-already-linked") << again.message;
}

TEST_F(ProviderEmulatorTest, AppleAndFacebookLimitedLoginSignIn) {
  RealPlugin page(dir.path(), emulatorAddress(), {}, kProviders);
  const std::string email = uniqueEmail("apple");
  // Facebook is given "f-" + email so that the two accounts have different addresses. With an
  // address that another account owns, the sign-in would be refused, which is the case the
  // account-exists test covers.
  setDevice(
      {{"apple", {{"outcome", "authorize"}, {"user", "a-" + email}, {"email", email}}},
       {"facebook", {{"outcome", "authorize"}, {"sub", "f-" + email}, {"email", "f-" + email}}}});
  CallAnswer apple = page.call("signInWithApple");
  ASSERT_EQ(apple.kind, CallAnswer::Kind::kResolve) << apple.message;
  EXPECT_EQ(providerIds((*apple.data)["user"]), (std::vector<std::string>{"apple.com"}));
  EXPECT_EQ((*apple.data)["user"]["email"], email);
  // Signing out first makes the Facebook sign-in start with no current user.
  EXPECT_EQ(page.call("signOut").kind, CallAnswer::Kind::kResolve);

  CallAnswer facebook = page.call("signInWithFacebook", {{"useLimitedLogin", true}});
  ASSERT_EQ(facebook.kind, CallAnswer::Kind::kResolve) << facebook.message;
  EXPECT_EQ(providerIds((*facebook.data)["user"]), (std::vector<std::string>{"facebook.com"}));
  EXPECT_EQ((*facebook.data)["credential"]["providerId"], "facebook.com");
  EXPECT_NE((*facebook.data)["user"]["uid"], (*apple.data)["user"]["uid"]);
}

TEST_F(ProviderEmulatorTest, AnAccountWithTheEmailAndAnotherCredentialIsReported) {
  RealPlugin page(dir.path(), emulatorAddress(), {}, kProviders);
  const std::string email = uniqueEmail("taken");
  ASSERT_EQ(
      page.call("createUserWithEmailAndPassword", {{"email", email}, {"password", "secret-1"}})
          .kind,
      CallAnswer::Kind::kResolve);
  // The password account stays on the service but nobody is signed in, so the last check shows
  // that the refused Facebook sign-in put no user in place.
  ASSERT_EQ(page.call("signOut").kind, CallAnswer::Kind::kResolve);
  setDevice({{"facebook", {{"outcome", "authorize"}, {"sub", "f-" + email}, {"email", email}}}});
  CallAnswer facebook = page.call("signInWithFacebook", {{"useLimitedLogin", true}});
  EXPECT_EQ(facebook.kind, CallAnswer::Kind::kReject);
  EXPECT_EQ(facebook.code, "auth/account-exists-with-different-credential") << facebook.message;
  EXPECT_FALSE(page.client().currentUser().has_value());
}

TEST_F(ProviderEmulatorTest, SkipNativeAuthLeavesTheClientSignedOut) {
  RealPlugin page(dir.path(), emulatorAddress(), {}, kProviders);
  page.listen("authStateChange");
  setDevice({{"google", {{"outcome", "authorize"}}}});
  CallAnswer google = page.call("signInWithGoogle", {{"skipNativeAuth", true}});
  ASSERT_EQ(google.kind, CallAnswer::Kind::kResolve) << google.message;
  EXPECT_TRUE((*google.data)["user"].is_null());
  // The credential is still answered: with skipNativeAuth the sheet's ID token is handed to the
  // page, while the client's own sign-in is left out.
  EXPECT_TRUE((*google.data)["credential"]["idToken"].is_string());
  // Without the drain, a late authStateChange would escape the count below.
  platform::drainMainQueue();
  EXPECT_FALSE(page.client().currentUser().has_value());
  EXPECT_EQ(page.events("authStateChange").size(), 1u);  // the start-up state only
}

TEST_F(ProviderEmulatorTest, CancelledAndFailedSheetsReject) {
  RealPlugin page(dir.path(), emulatorAddress(), {}, kProviders);
  setDevice({{"apple", {{"outcome", "cancel"}}},
             {"google", {{"outcome", "fail"}, {"code", 7}, {"message", "No network."}}},
             {"facebook", {{"outcome", "cancel"}}}});
  // The cancelled sheets answer differently: Apple's with the system's error text for code 1001,
  // Facebook's with the short text checked below.
  EXPECT_EQ(page.call("signInWithApple").message,
            "The operation couldn't be completed. "
            "(com.apple.AuthenticationServices.AuthorizationError error 1001.)");
  CallAnswer google = page.call("signInWithGoogle");
  EXPECT_EQ(google.message, "No network.");
  // The scripted code 7 isn't passed on: a failed Google sheet rejects with its message and no
  // page error code.
  EXPECT_FALSE(google.code.has_value());
  EXPECT_EQ(page.call("signInWithFacebook").message, "Sign in canceled.");
  EXPECT_FALSE(page.client().currentUser().has_value());
}

}  // namespace
