// The page's road through the real plugin and client to the local Authentication emulator
// (address in AUTHSHELL_EMULATOR): answers, events, and a restart that restores the user.
#include <gtest/gtest.h>

#include "tests/support/auth_harness.h"
#include "tests/support/emulator_peer.h"
#include "tests/support/real_core_app.h"

namespace {

using platform::CallAnswer;
using platform::JSObject;
using testing_support::emulatorAddress;
using testing_support::kEmulatorNotSet;
using testing_support::RealPlugin;
using testing_support::ScratchFolder;
using testing_support::uniqueEmail;

// The folder belongs to the fixture and not to a plugin, so a second plugin opened on it within
// one test finds what the first one stored.
class PluginEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(emulatorAddress().empty()) << kEmulatorNotSet; }
  ScratchFolder dir;
};

TEST_F(PluginEmulatorTest, ThePageSignsUpSignsOutAndSignsInAndHearsTheEvents) {
  RealPlugin page(dir.path(), emulatorAddress());
  page.listen("authStateChange");
  page.listen("idTokenChange");
  // Start-up events are delivered through the main queue; without this drain the counts below
  // could be read too early.
  platform::drainMainQueue();
  // The start-up state: nobody signed in.
  ASSERT_EQ(page.events("authStateChange").size(), 1u);
  EXPECT_TRUE(page.events("authStateChange")[0]["user"].is_null());
  // idTokenChange carries no event for a signed-out state: the count is 0 here, 1 after the
  // sign-up and still 1 after the sign-out.
  EXPECT_TRUE(page.events("idTokenChange").empty());

  const std::string email = uniqueEmail("page");
  CallAnswer created =
      page.call("createUserWithEmailAndPassword", {{"email", email}, {"password", "secret-1"}});
  ASSERT_EQ(created.kind, CallAnswer::Kind::kResolve) << created.message;
  const auto& user = (*created.data)["user"];
  EXPECT_EQ(user["email"], email);
  EXPECT_TRUE((*created.data)["credential"].is_null());
  EXPECT_TRUE((*created.data)["additionalUserInfo"].is_null());
  // The event may come after the call's answer, so the test waits for it. The next check relies on
  // authStateChange having arrived by then as well.
  ASSERT_TRUE(
      platform::runMainQueueUntil([&] { return page.events("idTokenChange").size() == 1; }));
  EXPECT_EQ(page.events("authStateChange").back()["user"]["uid"], user["uid"]);
  EXPECT_FALSE(page.events("idTokenChange")[0]["token"].get<std::string>().empty());

  // Tried while the user is still signed in; the token count of 1 checked after the sign-out also
  // shows that this refusal raised no idTokenChange.
  CallAnswer wrong =
      page.call("signInWithEmailAndPassword", {{"email", email}, {"password", "wrong-1"}});
  EXPECT_EQ(wrong.kind, CallAnswer::Kind::kReject);
  EXPECT_EQ(wrong.code, "auth/wrong-password");

  EXPECT_EQ(page.call("signOut").kind, CallAnswer::Kind::kResolve);
  platform::drainMainQueue();
  EXPECT_TRUE(page.events("authStateChange").back()["user"].is_null());
  EXPECT_EQ(page.events("idTokenChange").size(), 1u);

  CallAnswer signedIn =
      page.call("signInWithEmailAndPassword", {{"email", email}, {"password", "secret-1"}});
  ASSERT_EQ(signedIn.kind, CallAnswer::Kind::kResolve) << signedIn.message;
  // The same uid shows that the sign-in found the account made above instead of creating one.
  EXPECT_EQ((*signedIn.data)["user"]["uid"], user["uid"]);
  EXPECT_EQ(page.call("getCurrentUser").data->at("user")["email"], email);
}

// A double click, and a wrong password beside a right one: each call settles with its own answer.
TEST_F(PluginEmulatorTest, OverlappingCallsEachGetTheirOwnAnswer) {
  RealPlugin page(dir.path(), emulatorAddress());
  // Two accounts with distinct addresses let the email in an answer tell which call it belongs to.
  const std::string first = uniqueEmail("first");
  const std::string second = uniqueEmail("second");
  // The index checks below depend on callTogether() returning the answers in the order of its
  // calls.
  auto created = page.callTogether(
      {{"createUserWithEmailAndPassword", {{"email", first}, {"password", "secret-1"}}},
       {"createUserWithEmailAndPassword", {{"email", second}, {"password", "secret-2"}}}});
  ASSERT_EQ(created[0].kind, CallAnswer::Kind::kResolve) << created[0].message;
  ASSERT_EQ(created[1].kind, CallAnswer::Kind::kResolve) << created[1].message;
  EXPECT_EQ((*created[0].data)["user"]["email"], first);
  EXPECT_EQ((*created[1].data)["user"]["email"], second);

  // Both orders are tried. With wrongFirst true the wrong password is call 0, so answers[0] must
  // reject and answers[1] resolve; with false the two swap.
  for (bool wrongFirst : {true, false}) {
    const JSObject wrong = {{"email", first}, {"password", "wrong-1"}};
    const JSObject right = {{"email", second}, {"password", "secret-2"}};
    auto answers = page.callTogether({{"signInWithEmailAndPassword", wrongFirst ? wrong : right},
                                      {"signInWithEmailAndPassword", wrongFirst ? right : wrong}});
    const auto& failed = answers[wrongFirst ? 0 : 1];
    const auto& signedIn = answers[wrongFirst ? 1 : 0];
    EXPECT_EQ(failed.kind, CallAnswer::Kind::kReject);
    EXPECT_EQ(failed.code, "auth/wrong-password") << failed.message;
    ASSERT_EQ(signedIn.kind, CallAnswer::Kind::kResolve) << signedIn.message;
    EXPECT_EQ((*signedIn.data)["user"]["email"], second);
  }

  // Two different methods overlap here; the malformed token must fail without taking the anonymous
  // sign-in with it.
  auto anonymous = page.callTogether({{"signInAnonymously", JSObject::object()},
                                      {"signInWithCustomToken", {{"token", "not a token"}}}});
  EXPECT_EQ(anonymous[0].kind, CallAnswer::Kind::kResolve) << anonymous[0].message;
  EXPECT_EQ(anonymous[1].kind, CallAnswer::Kind::kReject);
}

TEST_F(PluginEmulatorTest, ARestartedAppTellsThePageOfTheRestoredUser) {
  std::string uid;
  {
    // The block ends the first plugin's life before the second one opens the same folder, as an
    // app restart would; uid is declared outside to survive it.
    RealPlugin page(dir.path(), emulatorAddress());
    CallAnswer anonymous = page.call("signInAnonymously");
    ASSERT_EQ(anonymous.kind, CallAnswer::Kind::kResolve) << anonymous.message;
    uid = (*anonymous.data)["user"]["uid"];
    EXPECT_EQ((*anonymous.data)["user"]["isAnonymous"], true);
  }
  RealPlugin restarted(dir.path(), emulatorAddress());
  // Running the queue before listen() lets the start-up events happen with no listener, so they
  // have to be retained for the page.
  platform::drainMainQueue();
  // The page adds its listeners late and still hears the start-up state.
  restarted.listen("authStateChange");
  restarted.listen("idTokenChange");
  ASSERT_EQ(restarted.events("authStateChange").size(), 1u);
  EXPECT_EQ(restarted.events("authStateChange")[0]["user"]["uid"], uid);
  ASSERT_EQ(restarted.events("idTokenChange").size(), 1u);
  // The same anonymous user again, without a request.
  CallAnswer again = restarted.call("signInAnonymously");
  EXPECT_EQ((*again.data)["user"]["uid"], uid);
}

}  // namespace
