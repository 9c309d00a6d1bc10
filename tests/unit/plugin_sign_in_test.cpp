// Sign-in and link answers, each to its own call: the email, anonymous and custom-token methods,
// email links, overlapping flows, provider credential completion, the provider-flow gate and phone
// confirmation.
#include <gtest/gtest.h>

#include <variant>

#include "FirebaseAuthenticationPlugin/OAuthProviderHandler.h"
#include "FirebaseAuthenticationPlugin/PhoneAuthProviderHandler.h"
#include "platform/device/device_profile.h"
#include "platform/main_queue.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using service::AuthDataResult;
using service::Error;
using service::Outcome;
using testing_support::PluginHarness;
using testing_support::withSection;

// The answer when there is nothing to report: the three keys stay present and hold null. It is
// compared as text, so the key order counts too.
const char* kNulls = R"(resolve {"user":null,"credential":null,"additionalUserInfo":null})";

// Fills all three parts of a result, so a null in an answer means that the plugin dropped the
// part. The token "result-id-token" differs from the "google-id" of googleCredential, which tells
// a value from the client's result apart from one the provider supplied.
AuthDataResult fullResult(const std::string& uid) {
  AuthDataResult result;
  result.user = testing_support::sampleUser(uid);
  service::AuthCredential credential;
  credential.providerId = "google.com";
  credential.idToken = "result-id-token";
  result.credential = credential;
  service::AdditionalUserInfo info;
  info.providerId = "google.com";
  info.isNewUser = true;
  result.additionalUserInfo = info;
  return result;
}

service::AuthCredential googleCredential() {
  service::AuthCredential credential;
  credential.providerId = "google.com";
  credential.idToken = "google-id";
  credential.accessToken = "google-access";
  return credential;
}

TEST(EmailSignInTest, TheCurrentUserAnswerIsTheAdoptedUserWithoutCredentialOrInfo) {
  PluginHarness harness;
  auto answer =
      harness.call("createUserWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}});
  // The client has been asked but has not finished, so the call must still be open; it settles
  // only when the test finishes the flow.
  EXPECT_EQ(harness.client().lastCall("createUser")->args,
            (Json{{"email", "a@b.c"}, {"password", "pw"}}));
  EXPECT_FALSE(answer->answered());
  // Another flow made someone else current meanwhile: the answer is still this flow's user.
  harness.client().user = testing_support::sampleUser("current");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("adopted")));
  const auto data = answer->data();
  EXPECT_EQ(data["user"]["uid"], "adopted");
  // The client's result did hold a credential and user info, so these nulls show that the email
  // methods leave both out.
  EXPECT_TRUE(data["credential"].is_null());
  EXPECT_TRUE(data["additionalUserInfo"].is_null());
}

TEST(EmailSignInTest, MissingTextsGoToTheClientAsEmptyAndItsErrorComesBack) {
  PluginHarness harness;
  // The lines are compared as a whole list further down, so anything logged while the harness
  // started has to go first.
  harness.log().clear();
  auto answer = harness.call("signInWithEmailAndPassword");
  // The plugin does not refuse missing texts itself. They are passed on as "", and the client's
  // own error becomes the answer.
  EXPECT_EQ(harness.client().lastCall("signIn")->args, (Json{{"email", ""}, {"password", ""}}));
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17034, "An email address must be provided.")));
  EXPECT_EQ(answer->text(), "reject [auth/invalid-email]: An email address must be provided.");
  // Equality instead of a search: the failure is logged exactly once, and the line has the message
  // without the auth code.
  EXPECT_EQ(
      harness.log().lines(),
      (std::vector<std::string>{"[ FirebaseAuthentication ]  An email address must be provided."}));

  auto custom = harness.call("signInWithCustomToken");
  EXPECT_EQ(harness.client().lastCall("signInWithCustomToken")->args, (Json{{"token", ""}}));
  harness.client().finishSignIn(Outcome<AuthDataResult>::success({}));
  EXPECT_EQ(custom->text(), kNulls);  // nobody is signed in at completion
}

TEST(EmailSignInTest, AnonymousSignInAnswersWithTheClientsResult) {
  PluginHarness harness;
  auto answer = harness.call("signInAnonymously");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("anonymous")));
  const auto data = answer->data();
  // Unlike the email methods above, this one passes on the credential and the user info of the
  // client's result. The result had no access token, and the answer leaves that key out instead of
  // writing null.
  EXPECT_EQ(data["user"]["uid"], "anonymous");
  EXPECT_EQ(data["credential"].dump(),
            R"({"providerId":"google.com","idToken":"result-id-token"})");
  EXPECT_EQ(data["additionalUserInfo"].dump(), R"({"isNewUser":true,"providerId":"google.com"})");

  auto empty = harness.call("signInAnonymously");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success({}));
  EXPECT_EQ(empty->text(), kNulls);
}

TEST(EmailSignInTest, LinkingAPasswordUsesTheCurrentUserAndFailsThroughTheLinkPath) {
  PluginHarness::Setup setup;
  // Linking needs a signed-in user, so one is restored before the harness is built; the uid "anon"
  // then shows up in the client's link call.
  setup.restoredUser = testing_support::sampleUser("anon");
  PluginHarness harness(setup);
  auto answer = harness.call("linkWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}});
  EXPECT_EQ(
      harness.client().lastCall("link")->args,
      (Json{{"uid", "anon"},
            {"credential", {{"providerId", "password"}, {"email", "a@b.c"}, {"password", "pw"}}}}));
  harness.client().finishSignIn(Outcome<AuthDataResult>::failure(
      Error::client(17015, "User has already been linked to the given provider.")));
  EXPECT_EQ(answer->text(),
            "reject [auth/provider-already-linked]: User has already been linked to the given "
            "provider.");
}

// Two flows of one kind started together, finished in either order, each with success or a
// failure: every call settles once, with its own answer.
TEST(OverlappingFlowsTest, EachCallGetsItsOwnAnswer) {
  // One link has to satisfy both email link methods: its oobCode is what linkWithEmailLink looks
  // for, and listing it in signInLinks below makes the client accept it for signInWithEmailLink.
  const std::string link = "https://x.test/?mode=signIn&oobCode=1";
  struct Kind {
    const char* method;
    JSObject options;
  };
  const Kind kinds[] = {
      {"createUserWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}}},
      {"signInWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}}},
      {"linkWithEmailAndPassword", {{"email", "a@b.c"}, {"password", "pw"}}},
      {"signInWithEmailLink", {{"email", "a@b.c"}, {"emailLink", link}}},
      {"linkWithEmailLink", {{"email", "a@b.c"}, {"emailLink", link}}},
      {"signInAnonymously", JSObject::object()},
      {"signInWithCustomToken", {{"token", "t"}}},
  };
  struct Pair {
    bool firstFails;
    bool secondFails;
    bool secondFinishesFirst;
  };
  // No failure, a failing first call and a failing second call, each in both finishing orders: 3 x
  // 2 = 6 rows. With the 7 kinds above that makes 42 runs.
  const Pair pairs[] = {{false, false, false}, {false, false, true}, {true, false, false},
                        {true, false, true},   {false, true, false}, {false, true, true}};
  for (const auto& kind : kinds) {
    for (const auto& pair : pairs) {
      PluginHarness::Setup setup;
      // The two link methods would be rejected without a signed-in user. The other kinds simply
      // run with one present.
      setup.restoredUser = testing_support::sampleUser("signed-in");
      PluginHarness harness(setup);
      harness.client().signInLinks = {link};
      // The count is compared as a difference, so work the client already had pending does not
      // disturb the check.
      const auto pendingBefore = harness.client().pendingCount();
      auto first = harness.call(kind.method, kind.options);
      auto second = harness.call(kind.method, kind.options);
      // An ASSERT, because the finishing calls below rely on both flows waiting in the client;
      // with fewer, the results would go to the wrong flow or to none.
      ASSERT_EQ(harness.client().pendingCount(), pendingBefore + 2) << kind.method;
      // The uid is part of the result and of the error message, so an answer that lands on the
      // wrong call shows up as "first" where "second" is expected.
      auto outcome = [](bool fails, const std::string& uid) {
        if (fails) {
          return Outcome<AuthDataResult>::failure(Error::client(17009, "wrong for " + uid));
        }
        return Outcome<AuthDataResult>::success(fullResult(uid));
      };
      // finishNewestSignIn completes the flow started last, which leaves the first one for
      // finishSignIn. In the other branch finishSignIn takes the oldest pending flow each time, so
      // the two calls complete in starting order.
      if (pair.secondFinishesFirst) {
        harness.client().finishNewestSignIn(outcome(pair.secondFails, "second"));
        harness.client().finishSignIn(outcome(pair.firstFails, "first"));
      } else {
        harness.client().finishSignIn(outcome(pair.firstFails, "first"));
        harness.client().finishSignIn(outcome(pair.secondFails, "second"));
      }
      const auto expect = [&](const testing_support::Answer& answer, bool fails,
                              const std::string& uid) {
        // Checked after both flows have finished, so a call that was settled twice, or by the
        // other flow as well, is caught here.
        EXPECT_EQ(answer.count, 1) << kind.method << " " << uid;
        if (fails) {
          EXPECT_EQ(answer.text(), "reject [auth/wrong-password]: wrong for " + uid) << kind.method;
        } else {
          EXPECT_EQ(answer.data()["user"]["uid"], uid) << kind.method;
        }
      };
      expect(*first, pair.firstFails, "first");
      expect(*second, pair.secondFails, "second");
    }
  }
}

TEST(EmailLinkTest, TheSignInLinkTestIsTheClients) {
  PluginHarness harness;
  // The plugin does not judge the link itself: the fake client treats the links in this list as
  // sign-in links, and its verdict is the answer.
  harness.client().signInLinks = {"https://x.test/?mode=signIn&oobCode=1"};
  EXPECT_EQ(
      harness
          .call("isSignInWithEmailLink", {{"emailLink", "https://x.test/?mode=signIn&oobCode=1"}})
          ->text(),
      R"(resolve {"isSignInWithEmailLink":true})");
  EXPECT_EQ(harness.call("isSignInWithEmailLink", {{"emailLink", ""}})->text(),
            R"(resolve {"isSignInWithEmailLink":false})");
}

TEST(EmailLinkTest, SignInNeedsASignInLinkBeforeTheClientIsAsked) {
  PluginHarness harness;
  const std::string link = "https://x.test/?mode=signIn&oobCode=1";
  // The list of the client is still empty, so the link is refused although its text contains
  // mode=signIn.
  auto refused = harness.call("signInWithEmailLink", {{"email", "a@b.c"}, {"emailLink", link}});
  EXPECT_EQ(refused->text(), "reject: emailLink is not a sign-in link.");
  // The client was asked whether the link is a sign-in link, but the sign-in itself must not have
  // been started.
  EXPECT_EQ(harness.client().lastCall("signInWithEmailLink"), nullptr);

  harness.client().signInLinks = {link};
  // The email is left out on purpose: it does not block the call and reaches the client as "".
  auto answer = harness.call("signInWithEmailLink", {{"emailLink", link}});
  EXPECT_EQ(harness.client().lastCall("signInWithEmailLink")->args,
            (Json{{"email", ""}, {"link", link}}));
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17030, "The action code is invalid.")));
  EXPECT_EQ(answer->text(), "reject [auth/invalid-action-code]: The action code is invalid.");
}

TEST(EmailLinkTest, LinkingNeedsAnOobCodeInTheLinksOwnQuery) {
  PluginHarness::Setup setup;
  setup.restoredUser = testing_support::sampleUser("u");
  PluginHarness harness(setup);
  struct Case {
    const char* link;
    bool accepted;
  };
  const Case cases[] = {
      {"https://x.test/?oobCode=abc&mode=verifyEmail", true},  // the mode is not checked here
      {"https://x.test/?mode=signIn", false},
      // An oobCode only inside a nested link does not count on this path.
      {"https://x.page.link/?link=https%3A%2F%2Fx.test%2F%3FoobCode%3Dabc", false},
      {"not a link", false},
  };
  for (const auto& c : cases) {
    // The harness is shared by all rows, so the calls recorded by the accepted first row have to
    // be removed, or the emptiness check of the later rows would fail.
    harness.client().calls.clear();
    auto answer = harness.call("linkWithEmailLink", {{"email", "a@b.c"}, {"emailLink", c.link}});
    if (c.accepted) {
      // An email link is sent as a credential of the "password" provider, with emailLink in the
      // place of the password.
      EXPECT_EQ(harness.client().lastCall("link")->args["credential"],
                (Json{{"providerId", "password"}, {"email", "a@b.c"}, {"emailLink", c.link}}));
      harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("u")));
      EXPECT_EQ(answer->data()["user"]["uid"], "u") << c.link;
    } else {
      EXPECT_EQ(answer->text(), "reject: emailLink has no oobCode.") << c.link;
      EXPECT_TRUE(harness.client().calls.empty()) << c.link;
    }
  }
}

TEST(EmailLinkTest, SendingALinkNeedsHandleCodeInApp) {
  PluginHarness harness;
  // An empty settings object is refused as well: a missing handleCodeInApp is not taken as true.
  auto refused = harness.call("sendSignInLinkToEmail",
                              {{"email", "a@b.c"}, {"actionCodeSettings", JSObject::object()}});
  EXPECT_EQ(refused->text(),
            "reject: actionCodeSettings.handleCodeInApp must be true to send a sign-in link.");
  EXPECT_EQ(harness.client().lastCall("sendSignInLink"), nullptr);

  auto answer =
      harness.call("sendSignInLinkToEmail",
                   {{"email", "a@b.c"}, {"actionCodeSettings", {{"handleCodeInApp", true}}}});
  // A missing url is not checked by the plugin. It goes to the client as null, and the client's
  // error 17040 becomes the answer.
  EXPECT_TRUE(harness.client().lastCall("sendSignInLink")->args["settings"]["url"].is_null());
  harness.client().finishWithError(
      Error::client(17040, "A continue URL must be provided in the request."));
  EXPECT_EQ(answer->text(),
            "reject [auth/missing-continue-uri]: A continue URL must be provided in the request.");
  EXPECT_TRUE(harness.log().contains("A continue URL must be provided"));
}

// A provider's call, as a provider row hands it to its handler.
struct ProviderCall {
  // The callback inside the call writes to the answer next to it, so a test can hand the call to
  // the plugin and watch how it is settled.
  platform::PluginCallPtr call;
  std::shared_ptr<testing_support::Answer> answer;
};

// Builds a call without going through the bridge, so the completion methods can be tested with no
// provider library involved. Every call has the id "p"; they are told apart by their own Answer,
// whose count also reveals a call settled twice.
ProviderCall providerCall(JSObject options, const char* method = "signInWithGoogle") {
  auto answer = std::make_shared<testing_support::Answer>();
  auto call = std::make_shared<platform::PluginCall>("p", method, std::move(options),
                                                     [answer](const platform::CallAnswer& a) {
                                                       ++answer->count;
                                                       answer->last = a;
                                                     });
  return {call, answer};
}

// The values a provider hands over next to its credential. The serverAuthCode appears in no
// credential built here, so finding it in an answer proves that it came from these values.
plugin::ProviderValues googleValues() {
  plugin::ProviderValues values;
  values.idToken = "google-id";
  values.accessToken = "google-access";
  values.serverAuthCode = "server-code";
  return values;
}

class ProviderCompletionTest : public ::testing::Test {
 protected:
  plugin::FirebaseAuthentication& implementation() { return *harness.implementation(); }

  // Built without a Setup, so nobody is signed in at first; a test that links has to set the
  // client's user. GoogleTest makes a new fixture for each test, and with it a new harness.
  PluginHarness harness;
};

TEST_F(ProviderCompletionTest, SkipNativeAuthAnswersWithTheCredentialAndLeavesTheClientAlone) {
  // The listener has to be in place before the completion, or a state event caused by it would go
  // unseen.
  const auto& states = harness.listen("authStateChange");
  auto google = providerCall({{"skipNativeAuth", true}});
  // Drops what was recorded while starting and listening, so that the empty list below speaks for
  // the completion alone.
  harness.client().calls.clear();
  // The flag is read from the options of the call itself. The answer is there at once, without a
  // finishSignIn, because no client flow is started.
  implementation().handleSuccessfulSignIn(google.call, googleCredential(), googleValues());
  EXPECT_EQ(google.answer->text(),
            R"(resolve {"user":null,"credential":{"providerId":"google.com",)"
            R"("accessToken":"google-access","idToken":"google-id",)"
            R"("serverAuthCode":"server-code"},"additionalUserInfo":null})");
  EXPECT_TRUE(harness.client().calls.empty());
  // Events may still be waiting in the queue. Without draining it first, the count of one could
  // pass merely because a second event had not been delivered yet.
  harness.drain();
  EXPECT_EQ(states.size(), 1u);  // only the start-up state

  // A display name from the provider becomes a user of only that name.
  auto named = providerCall({{"skipNativeAuth", true}});
  // No tokens are set here; the nonce and the authorization code below must therefore be copied
  // from these values.
  plugin::ProviderValues values;
  values.nonce = "raw-nonce";
  values.displayName = "Ada Lovelace";
  values.authorizationCode = "auth-code";
  implementation().handleSuccessfulSignIn(named.call, googleCredential(), values);
  EXPECT_EQ(named.answer->data()["user"].dump(), R"({"displayName":"Ada Lovelace"})");
  EXPECT_EQ(named.answer->data()["credential"]["nonce"], "raw-nonce");
  EXPECT_EQ(named.answer->data()["credential"]["authorizationCode"], "auth-code");
}

TEST_F(ProviderCompletionTest, NativeSignInAnswersWithTheClientsCredentialAndTheProviderValues) {
  auto google = providerCall(JSObject::object());
  // Leaves out the access token although googleCredential has one, which shows below where the
  // answer's credential gets its tokens from.
  plugin::ProviderValues values;
  values.idToken = "google-id";
  values.nonce = "nonce";
  values.displayName = "Given Name";
  implementation().handleSuccessfulSignIn(google.call, googleCredential(), values);
  EXPECT_EQ(harness.client().lastCall("signInWithCredential")->args["credential"]["idToken"],
            "google-id");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("signed-in")));
  const auto data = google.answer->data();
  EXPECT_EQ(data["user"]["uid"], "signed-in");
  // The name handed over by the provider is the one the user in the answer has, while the uid
  // comes from the client's result.
  EXPECT_EQ(data["user"]["displayName"], "Given Name");
  // The idToken is the provider's "google-id", not the result's "result-id-token". The access
  // token was sent to the client but was not among the provider values, so it is not in the answer
  // either.
  EXPECT_EQ(data["credential"].dump(),
            R"({"providerId":"google.com","idToken":"google-id","nonce":"nonce"})");
  EXPECT_EQ(data["additionalUserInfo"]["isNewUser"], true);
}

TEST_F(ProviderCompletionTest, FailuresAnswerTheirOwnCall) {
  auto google = providerCall(JSObject::object());
  // A second open call that takes no part in the failing flow; it must stay unanswered until it is
  // failed by itself at the end.
  auto other = providerCall(JSObject::object());
  implementation().handleSuccessfulSignIn(google.call, googleCredential(), {});
  harness.client().finishSignIn(Outcome<AuthDataResult>::failure(
      Error::client(17012, "An account already exists with the same email address.")));
  EXPECT_EQ(google.answer->text(),
            "reject [auth/account-exists-with-different-credential]: An account already exists "
            "with the same email address.");
  EXPECT_FALSE(other.answer->answered());

  // Linking with nobody signed in, whatever skipNativeAuth says.
  auto link = providerCall({{"skipNativeAuth", true}}, "linkWithGoogle");
  // With skipNativeAuth a sign-in would resolve without the client, but a link still needs a user
  // and is rejected here.
  implementation().handleSuccessfulLink(link.call, googleCredential(), {});
  EXPECT_EQ(link.answer->text(), "reject: No user is signed in.");
  // The call has been rejected already, so this second failure must leave the count at 1.
  implementation().handleFailedLink(link.call, std::nullopt, std::nullopt);
  EXPECT_EQ(link.answer->count, 1);

  // Neither message nor error: the empty text, no code.
  implementation().handleFailedSignIn(other.call, std::nullopt, std::nullopt);
  EXPECT_EQ(other.answer->text(), "reject: ");
}

TEST_F(ProviderCompletionTest, LinkingGoesThroughTheClientEvenWithSkipNativeAuth) {
  // Setting the user on the client directly is enough: the link takes its uid from there when it
  // runs.
  harness.client().user = testing_support::sampleUser("linked");
  auto link = providerCall({{"skipNativeAuth", true}}, "linkWithGoogle");
  implementation().handleSuccessfulLink(link.call, googleCredential(), googleValues());
  EXPECT_EQ(harness.client().lastCall("link")->args["uid"], "linked");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("linked")));
  // The client's result has no server code, so the provider values are merged into link answers as
  // they are into sign-in answers.
  EXPECT_EQ(link.answer->data()["credential"]["serverAuthCode"], "server-code");
  EXPECT_EQ(link.answer->data()["user"]["uid"], "linked");
}

// A second sheet or web flow is turned away at once; the open one keeps its call and its pass.
TEST_F(ProviderCompletionTest, OneProviderFlowAtATime) {
  auto open = providerCall(JSObject::object());
  // A non-null pass means that the flow may start. The gate stays busy for as long as the pass, or
  // a copy of it, is alive.
  auto pass = implementation().enterProviderFlow(open.call, false);
  ASSERT_NE(pass, nullptr);
  EXPECT_TRUE(implementation().providerFlowGate.busy());

  auto sheet = providerCall(JSObject::object(), "linkWithApple");
  // Null means refused, and the refused call has already been rejected with the gate's message, so
  // the caller only has to stop.
  EXPECT_EQ(implementation().enterProviderFlow(sheet.call, true), nullptr);
  EXPECT_EQ(sheet.answer->text(),
            std::string("reject: ") + plugin::ProviderFlowGate::errorFlowInProgress);
  auto hosted = providerCall(JSObject::object(), "signInWithGithub");
  // The optional third argument replaces the gate's default message. Error 17058 gives the answer
  // an auth code, which the default refusal lacks.
  EXPECT_EQ(implementation().enterProviderFlow(
                hosted.call, false, Error::client(17058, "Another page is being shown.")),
            nullptr);
  EXPECT_EQ(hosted.answer->text(),
            "reject [auth/popup-closed-by-user]: Another page is being shown.");
  EXPECT_FALSE(open.answer->answered());

  // The open flow finishes with its own call; a copy of the pass kept elsewhere holds the gate.
  auto copy = pass;
  implementation().handleSuccessfulSignIn(open.call, googleCredential(), googleValues());
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("google")));
  EXPECT_EQ(open.answer->data()["user"]["uid"], "google");
  pass.reset();
  // The call is answered and the first pass is gone, but the copy still counts: answering a call
  // does not open the gate by itself.
  EXPECT_TRUE(implementation().providerFlowGate.busy());
  // The last holder lets go, and the next flow can enter without any explicit release call.
  copy.reset();
  EXPECT_FALSE(implementation().providerFlowGate.busy());
  auto next = providerCall(JSObject::object());
  EXPECT_NE(implementation().enterProviderFlow(next.call, false), nullptr);
}

// Game Center's handler may run again later: it answers the latest call still unanswered.
TEST(UnansweredCallsTest, TheLatestUnansweredCallIsTakenFirst) {
  plugin::UnansweredCalls calls;
  auto older = providerCall(JSObject::object(), "signInWithGameCenter");
  auto answeredMeanwhile = providerCall(JSObject::object(), "linkWithGameCenter");
  auto latest = providerCall(JSObject::object(), "linkWithGameCenter");
  calls.add(older.call, false);
  calls.add(latest.call, true);
  calls.add(answeredMeanwhile.call, true);
  // It was added last but is settled before anything is taken, so takeLatest has to pass over it
  // and return the next newest, which is "latest". The flag stored with each call comes back with
  // it.
  answeredMeanwhile.call->reject("gone");
  auto taken = calls.takeLatest();
  EXPECT_EQ(taken.call, latest.call);
  EXPECT_TRUE(taken.isLink);
  taken = calls.takeLatest();
  EXPECT_EQ(taken.call, older.call);
  EXPECT_FALSE(taken.isLink);
  // With nothing left to answer the result has a null call, which a caller has to check for.
  EXPECT_EQ(calls.takeLatest().call, nullptr);
  EXPECT_TRUE(calls.empty());

  // A page that starts many never makes the list grow: the oldest comes back to be answered.
  std::vector<ProviderCall> many;
  // Runs kLimit + 1 times. The first kLimit calls fit and add returns a null call; the last one
  // pushes out the first. With a limit of 3, for example, i = 0, 1 and 2 displace nothing and i =
  // 3 returns the call added at i = 0.
  for (std::size_t i = 0; i <= plugin::UnansweredCalls::kLimit; ++i) {
    many.push_back(providerCall(JSObject::object(), "signInWithGameCenter"));
    auto displaced = calls.add(many.back().call, false);
    EXPECT_EQ(displaced.call, i == plugin::UnansweredCalls::kLimit ? many.front().call : nullptr);
  }
}

TEST(ProviderRoutingTest, ProviderRowsAnswerTheirOwnCall) {
  PluginHarness enabled(withSection({{"providers", {"google.com", "gc.apple.com"}}}));
  // The provider is enabled, so the call gets as far as the Google handler and fails there for
  // want of a CLIENT_ID. The rejection must reach this call and the log.
  auto answer = enabled.call("signInWithGoogle", {{"scopes", {"profile"}}});
  EXPECT_EQ(answer->text(),
            "reject: Google sign-in needs a CLIENT_ID in GoogleService-Info.plist.");
  EXPECT_TRUE(
      enabled.log().contains("[ FirebaseAuthentication ]  Google sign-in needs a CLIENT_ID"));

  // The answer is not looked at. What matters is that the provider object was built from the
  // call's own providerId, although "oidc.corp" is not in the list of enabled providers.
  enabled.call("linkWithOpenIdConnect", {{"providerId", "oidc.corp"}});
  EXPECT_EQ(enabled.implementation()->oAuthProviderHandler->provider->providerId, "oidc.corp");

  // Game Center goes through its list of unanswered calls.
  platform::DeviceProfile::setCurrent(
      *platform::parseDeviceProfile(R"({"gameCenter":{"outcome":"fail","message":"Not now."}})"));
  for (const char* method : {"signInWithGameCenter", "linkWithGameCenter"}) {
    auto refused = enabled.call(method);
    // The refusal does not arrive within the call, so the main queue is run until this call has
    // been answered. Waiting before the next method starts keeps the two from overlapping.
    platform::runMainQueueUntil([&] { return refused->answered(); });
    EXPECT_EQ(refused->text(), "reject: Not now.");
  }
  // The profile is shared by the whole process; the failing Game Center outcome must not remain
  // for later tests.
  platform::DeviceProfile::setCurrent({});
  // Failed calls have to leave the list too, or a later run of the handler would find them again.
  EXPECT_TRUE(enabled.implementation()->gameCenterCalls.empty());
}

TEST(PhoneConfirmTest, ConfirmationSignsInOrLinksAsTheLastStartSaid) {
  PluginHarness::Setup setup = withSection({{"providers", {"phone"}}});
  setup.restoredUser = testing_support::sampleUser("u");
  PluginHarness harness(setup);
  // The confirmation says nothing about linking or skipNativeAuth, so the differing results below
  // can only come from the start call made before it.
  const JSObject confirm = {{"verificationId", "v-1"}, {"verificationCode", "123456"}};

  // Before any start the confirmation signs in natively.
  harness.call("confirmVerificationCode", confirm);
  EXPECT_EQ(
      harness.client().lastCall("signInWithCredential")->args["credential"],
      (Json{{"providerId", "phone"}, {"verificationId", "v-1"}, {"verificationCode", "123456"}}));
  // Finishes the first flow. Left pending, it would be the oldest one and would take the result
  // that is meant for the link below.
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17044, "The verification code is invalid.")));

  // Starting resolves without waiting for the code, and it switches the following confirmation
  // from signing in to linking.
  EXPECT_EQ(harness.call("linkWithPhoneNumber", {{"phoneNumber", "+15550100"}})->text(), "resolve");
  auto linked = harness.call("confirmVerificationCode", confirm);
  EXPECT_EQ(harness.client().lastCall("link")->args["uid"], "u");
  harness.client().finishSignIn(Outcome<AuthDataResult>::success(fullResult("u")));
  EXPECT_EQ(linked->data()["user"]["uid"], "u");

  // This start replaces the link mode of the previous one, and its skipNativeAuth holds for the
  // confirmation although the confirming call does not repeat it.
  harness.call("signInWithPhoneNumber", {{"phoneNumber", "+15550100"}, {"skipNativeAuth", true}});
  // The earlier sign-in and link are still recorded; without this the final check for an empty
  // list could not pass.
  harness.client().calls.clear();
  auto skipped = harness.call("confirmVerificationCode", confirm);
  // The credential in the answer names only the provider: the verification id and code are not
  // sent back.
  EXPECT_EQ(
      skipped->text(),
      R"(resolve {"user":null,"credential":{"providerId":"phone"},"additionalUserInfo":null})");
  EXPECT_TRUE(harness.client().calls.empty());
}

TEST(PhoneConfirmTest, AWrongCodeIsRejectedWithItsCodeAndLinkingNeedsAUser) {
  PluginHarness harness(withSection({{"providers", {"phone"}}}));
  const JSObject confirm = {{"verificationId", "v-1"}, {"verificationCode", "000000"}};
  // No start came before, so this signs in natively and needs no signed-in user.
  auto wrong = harness.call("confirmVerificationCode", confirm);
  harness.client().finishSignIn(
      Outcome<AuthDataResult>::failure(Error::client(17044, "The verification code is invalid.")));
  EXPECT_EQ(wrong->text(),
            "reject [auth/invalid-verification-code]: The verification code is invalid.");

  // Starting a link works with nobody signed in. The missing user is noticed at confirmation,
  // which is rejected by the plugin without an auth code and logged.
  harness.call("linkWithPhoneNumber", {{"phoneNumber", "+1"}});
  EXPECT_EQ(harness.call("confirmVerificationCode", confirm)->text(),
            "reject: No user is signed in.");
  EXPECT_TRUE(harness.log().contains("[ FirebaseAuthentication ]  No user is signed in."));
}

}  // namespace
