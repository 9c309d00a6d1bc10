// The four page events: when they are emitted, what they carry, and that they wait for the first
// listener.
#include <gtest/gtest.h>

#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using service::AuthTokenResult;
using service::Outcome;
using testing_support::PluginHarness;

// Fills in the token text and leaves the other fields at their defaults, since the idTokenChange
// payload has no key but "token".
AuthTokenResult token(const std::string& text) {
  AuthTokenResult result;
  result.token = text;
  return result;
}

TEST(AuthStateEventTest, TheStateAtStartUpWaitsForTheFirstListener) {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser("restored");
  PluginHarness harness(setup);
  // The harness emitted the start-up state while it was being built, before any page listened, so
  // the bridge holds it as one retained event.
  EXPECT_EQ(harness.bridge().retainedCount("FirebaseAuthentication", "authStateChange"), 1u);
  // The returned reference is to the live list of this event's payloads: later events are added to
  // it, so tests can listen once and check its size again after each step.
  const auto& states = harness.listen("authStateChange");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["user"]["uid"], "restored");
  EXPECT_EQ(states[0].size(), 1u);
  // The ID-token listener asked for the restored user's token without forcing a refresh.
  EXPECT_EQ(harness.client().lastCall("getIdTokenResult")->args["forceRefresh"], false);
  // Completing the pending call is what emits the token event. Nobody listens yet, so it is
  // retained and handed over by the listen call below.
  harness.client().finishToken(Outcome<AuthTokenResult>::success(token("restored-token")));
  EXPECT_EQ(harness.listen("idTokenChange").at(0).dump(), R"({"token":"restored-token"})");
}

TEST(AuthStateEventTest, SigningInEmitsTheUserAndThenTheNewToken) {
  PluginHarness harness;
  const auto& states = harness.listen("authStateChange");
  const auto& tokens = harness.listen("idTokenChange");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].dump(), R"({"user":null})");
  EXPECT_TRUE(tokens.empty());
  EXPECT_TRUE(harness.log().contains("[ FirebaseAuthentication ]  No user is signed in."));

  // changeUser leaves the notification queued and drain delivers it, so the new state is looked
  // for after the drain.
  harness.client().changeUser(testing_support::sampleUser());
  harness.drain();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1]["user"]["email"], "ada@example.com");
  EXPECT_TRUE(tokens.empty());  // the token call has not completed yet
  // The token event goes out from within the completion, so no drain is needed before the check.
  harness.client().finishToken(Outcome<AuthTokenResult>::success(token("new-token")));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].dump(), R"({"token":"new-token"})");
}

TEST(AuthStateEventTest, SigningOutEmitsANullUserAndNoToken) {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser();
  PluginHarness harness(setup);
  // Completes the token call made for the restored user. Without it the pending count below would
  // not be 0, and there would be no earlier token event to count.
  harness.client().finishToken(Outcome<AuthTokenResult>::success(token("t")));
  const auto& states = harness.listen("authStateChange");
  const auto& tokens = harness.listen("idTokenChange");
  // Drops the lines written during set-up, because the comparison at the end is with the whole
  // log.
  harness.log().clear();

  EXPECT_EQ(harness.call("signOut")->text(), "resolve");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].dump(), R"({"user":null})");
  // This is still the restored user's token "t". Signing out requests no further token, which the
  // pending count of 0 confirms.
  EXPECT_EQ(tokens.size(), 1u);
  EXPECT_EQ(harness.client().pendingCount(), 0u);
  EXPECT_EQ(harness.log().lines(),
            (std::vector<std::string>{"[ FirebaseAuthentication ]  No user is signed in."}));
}

TEST(AuthStateEventTest, ThePayloadIsTheUserAtTheTimeOfTheCall) {
  PluginHarness harness;
  const auto& states = harness.listen("authStateChange");
  harness.client().changeUser(testing_support::sampleUser("first"));
  // Swaps the user between the queued notification and its delivery. A payload built when
  // changeUser ran would carry "first"; reading the client's user at delivery gives "second".
  harness.client().user = testing_support::sampleUser("second");
  harness.drain();
  EXPECT_EQ(states.back()["user"]["uid"], "second");
}

TEST(IdTokenEventTest, AFailedTokenIsOnlyLoggedAndAnEmptyResultGivesAnEmptyToken) {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser();
  PluginHarness harness(setup);
  const auto& tokens = harness.listen("idTokenChange");
  // A failed token call leaves one log line and no event, so the page is not told about the
  // failure through idTokenChange.
  harness.client().finishToken(Outcome<AuthTokenResult>::failure(
      service::Error::client(17020, "Network error (such as timeout).")));
  EXPECT_TRUE(tokens.empty());
  EXPECT_TRUE(
      harness.log().contains("[ FirebaseAuthentication ]  Network error (such as timeout)."));

  // The failure used up the first token call, so a new notification is needed to start another one
  // for the same user.
  harness.client().notifyTokenChange();
  harness.drain();
  // A success without token text still emits, and the key is present with an empty string instead
  // of being left out or null.
  harness.client().finishToken(Outcome<AuthTokenResult>::success({}));
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].dump(), R"({"token":""})");
}

// Many rounds with no page listening: a page that listens then hears only the latest state, and
// no token of a user who has signed out since.
TEST(AuthStateEventTest, APageThatListensLateHearsOnlyTheLatestStateAndNoStaleToken) {
  PluginHarness harness;
  // Each round emits two auth states, so 500 rounds make 1000 on top of the one from start-up. If
  // all were kept for a later listener, the count below would be 1001 instead of 1.
  for (int round = 0; round < 500; ++round) {
    harness.client().changeUser(testing_support::sampleUser("u" + std::to_string(round)));
    harness.drain();
    harness.client().finishToken(Outcome<AuthTokenResult>::success(token("t")));
    harness.client().changeUser(std::nullopt);
    harness.drain();
  }
  const auto& name = "FirebaseAuthentication";
  EXPECT_EQ(harness.bridge().retainedCount(name, "authStateChange"), 1u);
  // Each round's token was completed while its user was signed in and nobody listened, so it had
  // to wait in the bridge. A count of 0 shows that the sign-out discards the waiting token.
  EXPECT_EQ(harness.bridge().retainedCount(name, "idTokenChange"), 0u);
  EXPECT_EQ(harness.listen("authStateChange").at(0).dump(), R"({"user":null})");
  EXPECT_TRUE(harness.listen("idTokenChange").empty());
}

TEST(AuthStateEventTest, ATokenThatArrivesAfterItsUserLeftIsNotEmitted) {
  PluginHarness harness;
  harness.client().changeUser(testing_support::sampleUser("first"));
  harness.drain();
  // The first user's token call is still open here, so two calls are pending after the drain, and
  // finishToken completes the older one first.
  harness.client().changeUser(testing_support::sampleUser("second"));
  harness.drain();
  // The first user's token call completes only now.
  harness.client().finishToken(Outcome<AuthTokenResult>::success(token("first-token")));
  harness.client().finishToken(Outcome<AuthTokenResult>::success(token("second-token")));
  const auto& tokens = harness.listen("idTokenChange");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].dump(), R"({"token":"second-token"})");
}

TEST(PhoneEventTest, PhoneEventsCarryTheirOneKeyAndWaitForAListener) {
  PluginHarness harness;
  // The handlers are called directly, with no verification running. A missing verification id
  // becomes empty text in the payload, so the key is there either way.
  harness.plugin().handlePhoneCodeSent(std::nullopt);
  harness.plugin().handlePhoneCodeSent(std::string("verification-1"));
  harness.plugin().handlePhoneVerificationFailed(
      service::Error::client(17042, "The format of the phone number provided is incorrect."));
  EXPECT_TRUE(harness.log().contains(
      "[ FirebaseAuthentication ]  The format of the phone number provided is incorrect."));
  const auto& sent = harness.listen("phoneCodeSent");
  // Both events were kept, in the order they were emitted. This differs from authStateChange,
  // where a late listener gets just the latest state.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(), R"({"verificationId":""})");
  EXPECT_EQ(sent[1].dump(), R"({"verificationId":"verification-1"})");
  EXPECT_EQ(harness.listen("phoneVerificationFailed").at(0).dump(),
            R"({"message":"The format of the phone number provided is incorrect."})");
}

TEST(PhoneEventTest, StartingVerificationAnswersBeforeTheOutcomeEvent) {
  PluginHarness::Setup setup;
  // The phone provider has to be listed here, or both calls would be rejected as not enabled.
  setup.section = {{"providers", {"phone"}}};
  PluginHarness harness(setup);
  // The listeners and the call answers all write to this one list, which makes their relative
  // order visible.
  std::vector<std::string> order;
  for (const char* event : {"phoneCodeSent", "phoneVerificationFailed"}) {
    // The event name is captured by value because the loop variable is gone by the time the
    // listener runs.
    harness.bridge().addListener("FirebaseAuthentication", event,
                                 [&order, event](const JSObject& data) {
                                   order.push_back(std::string(event) + " " + data.dump());
                                 });
  }
  // Calls the bridge directly instead of using harness.call, so that the answer is written to the
  // shared list.
  const auto start = [&](const char* method) {
    harness.bridge().call("FirebaseAuthentication", method, "9",
                          JSObject{{"phoneNumber", "+15550100"}},
                          [&order](const platform::CallAnswer& answer) {
                            order.push_back(testing_support::describe(answer));
                          });
    harness.drain();
  };
  start("signInWithPhoneNumber");
  EXPECT_EQ(harness.client().lastCall("verifyPhoneNumber")->args["phoneNumber"], "+15550100");
  harness.client().finishVerification(service::Outcome<std::string>::success("v-1"));
  start("linkWithPhoneNumber");
  harness.client().finishVerification(service::Outcome<std::string>::failure(
      service::Error::client(17042, "The format of the phone number provided is incorrect.")));
  harness.drain();
  // Each "resolve" comes before its outcome event: it says that verification has started, not that
  // a code was sent. The failed second attempt therefore resolves too.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "resolve", R"(phoneCodeSent {"verificationId":"v-1"})", "resolve",
                       R"(phoneVerificationFailed {"message":"The format of the phone number )"
                       R"(provided is incorrect."})"}));
}

}  // namespace
