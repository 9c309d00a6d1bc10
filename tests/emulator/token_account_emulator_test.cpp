// ID tokens and account maintenance from the page, through the real plugin and client, against
// the local Authentication emulator (address in AUTHSHELL_EMULATOR): valid tokens kept, forced
// renewals, custom claims, every maintenance method with the events it causes, the email-link
// round trip with links read from the emulator's out-of-band code list, and a session that the
// service no longer knows.
#include <gtest/gtest.h>

#include "platform/bridge/logger.h"
#include "service/token/id_token.h"
#include "tests/support/auth_harness.h"
#include "tests/support/emulator_peer.h"
#include "tests/support/real_core_app.h"
#include "tests/support/token_fakes.h"

namespace {

using platform::CallAnswer;
using platform::JSObject;
using service::Json;
using testing_support::customToken;
using testing_support::emulatorAddress;
using testing_support::kEmulatorNotSet;
using testing_support::lastOobCode;
using testing_support::randomHex;
using testing_support::RealPlugin;
using testing_support::ScratchFolder;
using testing_support::uniqueEmail;

// Drives the plugin through calls as a page makes them, with the emulator as the service, and
// compares the answers with the events recorded on the way. SetUp gives a test its own data folder
// and a plugin that already listens for both events, and runs the start-up deliveries. Event lists
// grow for the life of the plugin, so checks compare a count with an earlier one after draining
// the main queue. maintain wraps that pattern for calls that keep the user; tests that change the
// user count by hand.
class TokenAccountEmulatorTest : public ::testing::Test {
 protected:
  // Without an emulator address the fatal assertion ends SetUp before a plugin exists, and the
  // test framework then skips the test body, so no test reaches the null page.
  void SetUp() override {
    ASSERT_FALSE(emulatorAddress().empty()) << kEmulatorNotSet;
    page = std::make_unique<RealPlugin>(dir.path(), emulatorAddress());
    page->listen("authStateChange");
    page->listen("idTokenChange");
    // Runs the queued start-up reports now. With nobody signed in they leave one authStateChange
    // and no idTokenChange, which is why the first sign-in brings those counts to 2 and 1.
    platform::drainMainQueue();
  }

  // A rejected call is reported with the method name and the service's message, but the test goes
  // on with the answer. A caller that needs its data has to check for it or rely on the call
  // having resolved.
  CallAnswer expectResolved(const std::string& method, JSObject options = JSObject::object()) {
    CallAnswer answer = page->call(method, std::move(options));
    EXPECT_EQ(answer.kind, CallAnswer::Kind::kResolve) << method << ": " << answer.message;
    return answer;
  }

  // Asks through the page's own getIdToken call. An answer without data or without a token gives
  // an empty string, so a comparison with a real token fails instead of crashing.
  std::string idToken(bool forceRefresh = false) {
    CallAnswer answer = expectResolved("getIdToken", {{"forceRefresh", forceRefresh}});
    return answer.data ? answer.data->value("token", "") : "";
  }

  // Counts from the creation of the page, not from the last look, so a caller keeps the earlier
  // number and compares.
  std::size_t count(const std::string& event) { return page->events(event).size(); }

  // Runs a maintenance method that keeps the same user: no authStateChange, and an idTokenChange
  // exactly when the stored ID token changed.
  CallAnswer maintain(const std::string& method, JSObject options = JSObject::object()) {
    // Several calls run through the same checks below; the trace tells which method a failure
    // belongs to.
    SCOPED_TRACE(method);
    // The token is read before the counts are taken, so that an event delivered during this read
    // belongs to the starting point and is not charged to the method.
    const std::string before = idToken();
    const std::size_t states = count("authStateChange");
    const std::size_t tokens = count("idTokenChange");
    CallAnswer answer = expectResolved(method, std::move(options));
    // Events reach the page through the main queue. Draining here and again after the second token
    // read lets a change caused by either step arrive before the counts are compared.
    platform::drainMainQueue();
    const std::string after = idToken();
    platform::drainMainQueue();
    EXPECT_EQ(count("authStateChange"), states);
    // With one token event before the call, a changed token must bring the count to 2 and an
    // unchanged one must leave it at 1, so both a missing and a surplus event fail.
    EXPECT_EQ(count("idTokenChange"), tokens + (after != before ? 1 : 0));
    if (after != before) {
      EXPECT_EQ(page->events("idTokenChange").back()["token"], after);
    }
    return answer;
  }

  // When nobody is signed in the user member is a JSON null, not missing, so callers can test it
  // with is_null.
  JSObject currentUser() { return expectResolved("getCurrentUser").data->at("user"); }

  // Declared before page and therefore destroyed after it: the data folder outlives the plugin
  // that uses it.
  ScratchFolder dir;
  std::unique_ptr<RealPlugin> page;
};

TEST_F(TokenAccountEmulatorTest, KeepsAValidTokenAndRenewsItWhenForced) {
  expectResolved("signInAnonymously");
  // The call can resolve before its event is delivered, so the queue runs until the event is
  // there; reading the event list at once would depend on timing.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return count("idTokenChange") == 1; }));
  const std::string first = idToken();
  EXPECT_EQ(page->events("idTokenChange")[0]["token"], first);
  EXPECT_EQ(idToken(), first);  // valid: kept, nothing reported
  platform::drainMainQueue();
  EXPECT_EQ(count("idTokenChange"), 1u);

  // Capture begins after the unforced reads, so the message found below belongs to the forced
  // renewal.
  platform::LogCapture log;
  const std::string forced = idToken(/*forceRefresh=*/true);
  EXPECT_TRUE(log.contains("Fetching new token from backend."));
  ASSERT_TRUE(service::decodeIdToken(forced).ok());
  platform::drainMainQueue();
  // The service may hand back the same token within one second: then nothing changed.
  EXPECT_EQ(count("idTokenChange"), forced == first ? 1u : 2u);
  // A plain read after the renewal must return the renewed token, which shows that it replaced the
  // stored one.
  EXPECT_EQ(idToken(), forced);
  EXPECT_EQ(count("authStateChange"), 2u);  // start-up and the sign-in only
}

TEST_F(TokenAccountEmulatorTest, TheTokenResultCarriesTheCustomClaims) {
  const std::string uid = "claims-" + randomHex();
  // The claims travel nested inside the custom token and come back at the top level of the ID
  // token's claims, next to the service's own user_id.
  expectResolved("signInWithCustomToken",
                 {{"token", customToken(uid, {{"role", "admin"}, {"level", 3}})}});
  // The unforced pass reads the token from the sign-in and the forced pass a renewed one, so the
  // claims are shown to survive a renewal.
  for (const bool forceRefresh : {false, true}) {
    SCOPED_TRACE(forceRefresh);
    CallAnswer answer = expectResolved("getIdTokenResult", {{"forceRefresh", forceRefresh}});
    ASSERT_TRUE(answer.data.has_value());
    const JSObject& result = *answer.data;
    EXPECT_EQ(result["claims"]["role"], "admin");
    EXPECT_EQ(result["claims"]["level"], 3);
    EXPECT_EQ(result["claims"]["user_id"], uid);
    EXPECT_EQ(result["signInProvider"], "custom");
    EXPECT_EQ(result["signInSecondFactor"], "");
    // Integer milliseconds of the token's own claims.
    const auto decoded = service::decodeIdToken(idToken());
    ASSERT_TRUE(decoded.ok());
    // Comparing JSON numbers treats 5 and 5.0 as equal, so the integer type needs its own check.
    ASSERT_TRUE(result["expirationTime"].is_number_integer());
    // The token counts in seconds and the result in milliseconds: 1700003600 becomes
    // 1700003600000. The unforced read above returns the token this result describes, also after a
    // forced pass.
    EXPECT_EQ(result["expirationTime"], static_cast<long long>(decoded->expirationDate) * 1000);
    EXPECT_EQ(result["issuedAtTime"], static_cast<long long>(decoded->issuedAtDate) * 1000);
    // A renewed token has a later issue time but keeps the time of the sign-in, so the two are
    // equal at most at the start.
    EXPECT_LE(result["authTime"].get<long long>(), result["issuedAtTime"].get<long long>());
  }
}

// One account passes through the steps in a fixed order, and later steps build on earlier ones:
// codes are looked up under the changed address, the sign-in uses the password from the reset, and
// deletion comes last because it ends the session.
TEST_F(TokenAccountEmulatorTest, MaintenanceMethodsAndTheEventsTheyCause) {
  const std::string email = uniqueEmail("tokens");
  expectResolved("createUserWithEmailAndPassword", {{"email", email}, {"password", "secret-1"}});
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return count("idTokenChange") == 1; }));
  const std::string uid = currentUser()["uid"];

  maintain("updateProfile", {{"displayName", "Ann"}, {"photoUrl", "https://example.com/ann.png"}});
  EXPECT_EQ(currentUser()["displayName"], "Ann");
  EXPECT_EQ(currentUser()["photoUrl"], "https://example.com/ann.png");

  const std::string newEmail = uniqueEmail("tokens");
  maintain("updateEmail", {{"newEmail", newEmail}});
  EXPECT_EQ(currentUser()["email"], newEmail);
  maintain("updatePassword", {{"newPassword", "secret-2"}});

  EXPECT_EQ(currentUser()["emailVerified"], false);
  maintain("sendEmailVerification");
  const auto verify = lastOobCode(newEmail, "VERIFY_EMAIL");
  ASSERT_TRUE(verify.has_value());
  // Applying the code changes the account at the service. The reload after it brings the page's
  // copy of the user up to date before emailVerified is checked.
  maintain("applyActionCode", {{"oobCode", (*verify)["oobCode"]}});
  maintain("reload");
  EXPECT_EQ(currentUser()["emailVerified"], true);

  CallAnswer methods = maintain("fetchSignInMethodsForEmail", {{"email", newEmail}});
  EXPECT_EQ(methods.data->at("signInMethods"), JSObject::array({"password"}));

  maintain("sendPasswordResetEmail", {{"email", newEmail}});
  const auto reset = lastOobCode(newEmail, "PASSWORD_RESET");
  ASSERT_TRUE(reset.has_value());
  maintain("confirmPasswordReset", {{"oobCode", (*reset)["oobCode"]}, {"newPassword", "secret-3"}});
  // A sign-in replaces the session, so it does not go through maintain; the unchanged uid shows
  // that the reset kept the account.
  expectResolved("signInWithEmailAndPassword", {{"email", newEmail}, {"password", "secret-3"}});
  EXPECT_EQ(currentUser()["uid"], uid);

  // This provider was never linked, so the call is refused. The password provider after it is the
  // only one on the account, and removing it leaves an empty provider list.
  CallAnswer refused = page->call("unlink", {{"providerId", "google.com"}});
  EXPECT_EQ(refused.kind, CallAnswer::Kind::kReject);
  EXPECT_EQ(refused.code, "auth/no-such-provider");
  CallAnswer unlinked = maintain("unlink", {{"providerId", "password"}});
  EXPECT_EQ(unlinked.data->at("user")["providerData"], JSObject::array());

  // Deleted: signed out, and the ID-token change finds no user to emit a token for.
  const std::size_t tokens = count("idTokenChange");
  platform::LogCapture log;
  // Deletion changes the user, so maintain does not fit: here a state event is expected and the
  // token count must stand still.
  expectResolved("deleteUser");
  platform::drainMainQueue();
  EXPECT_TRUE(page->events("authStateChange").back()["user"].is_null());
  EXPECT_EQ(count("idTokenChange"), tokens);
  EXPECT_TRUE(log.contains("No user is signed in."));
  EXPECT_TRUE(currentUser().is_null());
}

TEST_F(TokenAccountEmulatorTest, SignsInAndLinksWithMailedSignInLinks) {
  const JSObject settings = {{"url", "https://app.example.com/finish"}, {"handleCodeInApp", true}};
  const std::string email = uniqueEmail("tokens");
  expectResolved("sendSignInLinkToEmail", {{"email", email}, {"actionCodeSettings", settings}});
  const auto mailed = lastOobCode(email, "EMAIL_SIGNIN");
  ASSERT_TRUE(mailed.has_value());
  // The whole link is passed on, not just its code, because the plugin's email-link methods take
  // the link itself.
  const std::string link = (*mailed)["oobLink"];
  EXPECT_EQ(expectResolved("isSignInWithEmailLink", {{"emailLink", link}})
                .data->at("isSignInWithEmailLink"),
            true);
  CallAnswer signedIn =
      expectResolved("signInWithEmailLink", {{"email", email}, {"emailLink", link}});
  ASSERT_TRUE(signedIn.data.has_value());
  EXPECT_EQ(signedIn.data->at("user")["email"], email);
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return count("idTokenChange") == 1; }));
  EXPECT_EQ(page->events("authStateChange").back()["user"]["email"], email);

  // An anonymous user links another address with its link and keeps its identifier.
  expectResolved("signOut");
  expectResolved("signInAnonymously");
  const std::string uid = currentUser()["uid"];
  const std::string other = uniqueEmail("tokens");
  expectResolved("sendSignInLinkToEmail", {{"email", other}, {"actionCodeSettings", settings}});
  const auto second = lastOobCode(other, "EMAIL_SIGNIN");
  ASSERT_TRUE(second.has_value());
  // Taken once the anonymous user is signed in, since linking upgrades that user in place and must
  // not add a state event.
  const std::size_t states = count("authStateChange");
  CallAnswer linked =
      expectResolved("linkWithEmailLink", {{"email", other}, {"emailLink", (*second)["oobLink"]}});
  ASSERT_TRUE(linked.data.has_value());
  EXPECT_EQ(linked.data->at("user")["uid"], uid);
  EXPECT_EQ(linked.data->at("user")["email"], other);
  EXPECT_EQ(linked.data->at("user")["isAnonymous"], false);
  platform::drainMainQueue();
  EXPECT_EQ(count("authStateChange"), states);  // the same user
  // The newest token event must match what a read returns now, so the page was told about the
  // token that linking left in force.
  EXPECT_EQ(page->events("idTokenChange").back()["token"], idToken());
}

TEST_F(TokenAccountEmulatorTest, AnAccountDeletedElsewhereSignsThePageOutOnItsNextCall) {
  const std::string email = uniqueEmail("tokens");
  expectResolved("createUserWithEmailAndPassword", {{"email", email}, {"password", "secret-1"}});
  {
    // Another device signs in to the same account and deletes it.
    ScratchFolder elsewhere;
    // A separate folder keeps this client's stored session apart from the page's, so the page
    // learns nothing of the deletion from local data.
    auto other = testing_support::makeClient(elsewhere.path(), emulatorAddress());
    ASSERT_TRUE(testing_support::awaitSignIn([&](auto done) {
                  other->signIn(email, "secret-1", done);
                }).ok());
    std::optional<service::Outcome<void>> deleted;
    // The user can be dereferenced because the sign-in above was asserted to succeed. The
    // completion arrives on the main queue, which the next line runs.
    other->deleteUser(*other->currentUser(), [&](auto done) { deleted = done; });
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return deleted.has_value(); }));
    ASSERT_TRUE(deleted->ok());
  }
  platform::LogCapture log;
  // Up to here the page still holds its session. Reload asks the service, which no longer has the
  // account, so the call is rejected and the user is signed out as a side effect.
  CallAnswer reload = page->call("reload");
  EXPECT_EQ(reload.kind, CallAnswer::Kind::kReject);
  EXPECT_EQ(reload.code, "auth/user-not-found");
  platform::drainMainQueue();
  EXPECT_TRUE(log.contains("Invalid user token detected, user is automatically signed out."));
  EXPECT_TRUE(page->events("authStateChange").back()["user"].is_null());
  EXPECT_TRUE(currentUser().is_null());
}

}  // namespace
