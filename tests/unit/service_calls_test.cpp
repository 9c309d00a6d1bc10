// The sign-up, sign-in and link calls on the wire, through the real client, against a recording
// fake service: URL, method, body (fields present and absent, in order), the account load that
// follows, and what the client makes of the replies.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bridge/logger.h"
#include "platform/device/device_profile.h"
#include "platform/main_queue.h"
#include "platform/providers/game_kit.h"
#include "service/errors.h"
#include "service/token_lifetime.h"
#include "tests/support/auth_harness.h"
#include "tests/support/base64url.h"
#include "tests/support/fake_service.h"

namespace {

using service::AuthCredential;
using service::AuthDataResult;
using service::Completion;
using service::Json;
using testing_support::awaitSignIn;
using testing_support::base64UrlEncode;
using testing_support::FakeService;
using testing_support::RecordedRequest;
using testing_support::ScratchFolder;
using testing_support::ScriptedReply;

// Drives a real client against a local fake service and compares what went over the wire with
// literal text. A test queues scripted replies, starts one client call through run(), then reads
// the recorded requests by index and looks at the outcome and the current user. A sign-in that
// succeeds uses two replies in a fixed order, first the session and then the account, so the queue
// has to match the requests the client will make. The requests pile up for the length of a test,
// which is why loops note the count before each call.
const std::string kV3 = "/www.googleapis.com/identitytoolkit/v3/relyingparty/";
// Targets are compared whole, so the query belongs to the expected text. The real host name shows
// up as the first path segment of the target, because the client is pointed at the fake's address.
const std::string kKey = "?key=test-api-key";
// The frame of every call of the test client (no language code, no components).
const std::vector<std::string> kHeaderNames = {"Host",
                                               "Content-Type",
                                               "X-Client-Version",
                                               "X-Ios-Bundle-Identifier",
                                               "X-Firebase-GMPID",
                                               "Accept-Language",
                                               "User-Agent",
                                               "Content-Length"};

// An unsigned ID token with the claims a sign-in gives.
std::string idToken(const std::string& uid, double exp = 4102444800) {
  // The default expiry lies in the year 2100. Equal arguments give the same text, so a test can
  // rebuild a token it scripted earlier, and changing exp by one second gives a different token
  // for the same user.
  const Json payload = {{"user_id", uid},
                        {"exp", exp},
                        {"iat", 1700000000},
                        {"auth_time", 1700000000},
                        {"firebase", {{"sign_in_provider", "password"}}}};
  // The token has three dot-separated parts, and the last one, the signature, is empty. The
  // closing dot is therefore part of the format.
  return base64UrlEncode(R"({"alg":"none"})") + "." + base64UrlEncode(payload.dump()) + ".";
}

// The lifetime is text here, as in the service's replies. The default refresh token is the one the
// refresh test later expects to see in the token call.
Json sessionReply(const std::string& token, const std::string& refresh = "refresh-1") {
  return {{"idToken", token}, {"refreshToken", refresh}, {"expiresIn", "3600"}};
}

// The record mixes good and unusable values on purpose: lastLoginAt is not numeric and the second
// provider entry has no providerId. Both must be tolerated without failing the sign-in. The email
// argument also serves as the password provider's federatedId.
Json accountReply(const std::string& uid, const std::string& email = "a@example.com") {
  return {{"users",
           {{{"localId", uid},
             {"email", email},
             {"emailVerified", true},
             {"displayName", "Ann"},
             {"photoUrl", "https://example.com/a.png"},
             {"passwordHash", "x"},
             {"createdAt", "1700000000123"},
             {"lastLoginAt", "not a number"},
             {"providerUserInfo",
              {{{"providerId", "password"}, {"federatedId", email}, {"email", email}},
               {{"displayName", "no provider id"}}}}}}}};
}

// The record of an anonymous account: no email, no password, no providers.
Json anonymousAccountReply(const std::string& uid) {
  return {{"users", {{{"localId", uid}, {"createdAt", "1700000000000"}}}}};
}

// Each test gets a new fixture, so request indexes start at 0 and no user is signed in. Members
// are destroyed in reverse order, so the client, declared last, goes before the fake service and
// the folder it was built on.
class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override { client = testing_support::makeClient(dir.path(), fake.hostAndPort()); }

  // Scripts a sign-in: the call's reply, then the account.
  void scriptSignIn(const std::string& uid, Json reply = nullptr, Json account = nullptr) {
    // A null argument selects the standard reply. The session has to be queued before the account,
    // since the client asks for them in that order.
    fake.enqueue(ScriptedReply::json(reply.is_null() ? sessionReply(idToken(uid)) : reply));
    fake.enqueue(ScriptedReply::json(account.is_null() ? accountReply(uid) : account));
  }
  // Uses up requests 0 and 1 when called first in a test, so the next call is found at index 2.
  void signInAnonymously(const std::string& uid) {
    scriptSignIn(uid, nullptr, anonymousAccountReply(uid));
    // ASSERT_TRUE needs a function that returns void, and a failure ends this helper, not the test
    // that called it.
    ASSERT_TRUE(run([&](auto done) { client->signInAnonymously(done); }).ok());
  }

  // Turns the callback style of the client into a returned outcome. The caller's lambda gets the
  // completion as its argument and must hand it to exactly the client call under test.
  service::Outcome<AuthDataResult> run(
      const std::function<void(Completion<AuthDataResult>)>& start) {
    return awaitSignIn(start);
  }

  // An index past the end gives an empty request, so a call that was not made shows up as failed
  // expectations and not as an out-of-range read.
  RecordedRequest request(std::size_t index) const {
    const auto all = fake.requests();
    return index < all.size() ? all[index] : RecordedRequest{};
  }

  ScratchFolder dir;
  FakeService fake;
  std::unique_ptr<service::Auth> client;
};

// Sets the kind and the provider only. The tokens stay unset, and a test adds the ones it wants to
// see in the post body.
AuthCredential oauth(std::string providerId) {
  AuthCredential credential;
  credential.kind = AuthCredential::Kind::kOAuth;
  credential.providerId = std::move(providerId);
  return credential;
}

TEST_F(CallsTest, EachSignInCallSendsItsBodyAndThenLoadsTheAccount) {
  AuthCredential google = oauth("google.com");
  google.idToken = "g-id";
  // The plus, slash and equals sign have to be percent-encoded inside the post body: "g+at/="
  // becomes "g%2Bat%2F%3D".
  google.accessToken = "g+at/=";
  AuthCredential apple = oauth("apple.com");
  apple.idToken = "a-id";
  apple.rawNonce = "n0nce";
  // With no family name, the user JSON in the post body holds firstName alone. An empty or null
  // lastName would change the expected text.
  apple.givenName = "Ann";
  AuthCredential gameCenter;
  gameCenter.kind = AuthCredential::Kind::kGameCenter;
  gameCenter.providerId = "gc.apple.com";
  gameCenter.publicKeyUrl = "https://static.gc.apple.com/key.cer";
  // The "a" is appended separately because a hex escape takes every hex digit that follows, so
  // "\xfea" would be read as one escape. The four bytes need both special Base64 characters and
  // padding, and the expected body has the URL-safe, unpadded form "-__-YQ".
  gameCenter.signature = std::string("\xfb\xff\xfe", 3) + "a";  // Base64 "+//+YQ=="
  gameCenter.salt = "\xfa";                                     // Base64 "+g=="
  gameCenter.timestamp = 1700000000;
  // This is the only player ID set. The expected body still has playerId as an explicit null,
  // while gamePlayerId and displayName are left out altogether.
  gameCenter.teamPlayerId = "T:1";
  AuthCredential phone;
  phone.kind = AuthCredential::Kind::kPhone;
  phone.providerId = "phone";
  phone.verificationId = "session-1";
  phone.verificationCode = "123456";

  struct Case {
    std::string name;
    std::function<void(Completion<AuthDataResult>)> start;
    std::string endpoint;
    std::string body;
    // The password, anonymous, custom token and phone cases expect a value other than the reply's
    // "google.com", so the client must not copy the reply's provider for them. An empty string
    // means no provider.
    std::string provider;  // of the additional user information
    bool isNewUser;
  };
  // Bodies are compared as text, so field order counts: creating a user puts clientType before
  // returnSecureToken, and password sign-in has them the other way round. The lambdas hold the
  // credentials by reference and run only inside this test.
  const std::vector<Case> cases = {
      {"create user", [&](auto done) { client->createUser("a@example.com", "pw", done); },
       "signupNewUser",
       R"({"email":"a@example.com","password":"pw","clientType":"CLIENT_TYPE_IOS","returnSecureToken":true})",
       "password", true},
      {"sign in", [&](auto done) { client->signIn("a@example.com", "pw", done); }, "verifyPassword",
       R"({"email":"a@example.com","password":"pw","returnSecureToken":true,"clientType":"CLIENT_TYPE_IOS"})",
       "password", false},
      {"anonymous", [&](auto done) { client->signInAnonymously(done); }, "signupNewUser",
       R"({"clientType":"CLIENT_TYPE_IOS","returnSecureToken":true})", "", true},
      {"custom token", [&](auto done) { client->signInWithCustomToken("ct", done); },
       "verifyCustomToken", R"({"token":"ct","returnSecureToken":true})", "", true},
      {"email link",
       [&](auto done) {
         // The code is taken from the link's query and decoded, so "oob%3D1" in the link becomes
         // "oob=1" in the body.
         client->signInWithEmailLink("a@example.com",
                                     "https://app.example.com/?mode=signIn&oobCode=oob%3D1", done);
       },
       "emailLinkSignin", R"({"email":"a@example.com","oobCode":"oob=1"})", "password", true},
      {"google", [&](auto done) { client->signInWithCredential(google, done); }, "verifyAssertion",
       R"({"requestUri":"http://localhost","postBody":"providerId=google.com&id_token=g-id&access_token=g%2Bat%2F%3D","returnSecureToken":true,"returnIdpCredential":true,"autoCreate":true})",
       "google.com", true},
      {"apple with a given name only",
       [&](auto done) { client->signInWithCredential(apple, done); }, "verifyAssertion",
       R"({"requestUri":"http://localhost","postBody":"providerId=apple.com&id_token=a-id&nonce=n0nce&user=%7B%22name%22%3A%7B%22firstName%22%3A%22Ann%22%7D%7D","returnSecureToken":true,"returnIdpCredential":true,"autoCreate":true})",
       "google.com", true},
      {"game center", [&](auto done) { client->signInWithCredential(gameCenter, done); },
       "signInWithGameCenter",
       R"({"playerId":null,"publicKeyUrl":"https://static.gc.apple.com/key.cer","signature":"-__-YQ","salt":"-g","timestamp":1700000000,"teamPlayerId":"T:1"})",
       "gc.apple.com", true},
      {"phone", [&](auto done) { client->signInWithCredential(phone, done); }, "verifyPhoneNumber",
       R"({"sessionInfo":"session-1","code":"123456","operation":"SIGN_UP_OR_IN"})", "phone", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Endpoints repeat between cases and the uid is built from the endpoint. Without signing out,
    // the Apple case could pass its uid check with the user left by the Google case.
    ASSERT_TRUE(client->signOut().ok());
    const auto before = fake.requestCount();
    const std::string token = idToken("uid-" + c.endpoint);
    Json reply = sessionReply(token);
    // Every reply says the user is new, yet the password sign-in case expects false, so that call
    // must not take the flag from the reply.
    reply["isNewUser"] = true;
    // The Apple case also gets "google.com" back and expects it in the additional information,
    // which shows that an assertion takes the provider from the reply and not from the credential
    // sent.
    reply["providerId"] = "google.com";
    scriptSignIn("uid-" + c.endpoint, reply);

    const auto outcome = run(c.start);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    // Exactly two requests are allowed, the call and the account load. This is an ASSERT because
    // the lines below index both of them.
    ASSERT_EQ(fake.requestCount(), before + 2);
    const auto call = request(before);
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.target, kV3 + c.endpoint + kKey);
    EXPECT_EQ(call.body, c.body);
    EXPECT_EQ(call.headerNames(), kHeaderNames);
    EXPECT_EQ(call.header("User-Agent"),
              "AuthShellAuthClient/12.19.2 dev.authshell.tests/1.0 x86_64/6.1 hw/sim");
    EXPECT_EQ(call.header("X-Firebase-GMPID"), testing_support::kTestAppId);
    const auto account = request(before + 1);
    EXPECT_EQ(account.target, kV3 + "getAccountInfo" + kKey);
    // The account load must carry the ID token from the reply just received, so it is compared
    // with this case's own token.
    EXPECT_EQ(account.body, Json({{"idToken", token}}).dump());

    ASSERT_TRUE(outcome->additionalUserInfo.has_value());
    EXPECT_EQ(outcome->additionalUserInfo->providerId, c.provider);
    EXPECT_EQ(outcome->additionalUserInfo->isNewUser, c.isNewUser);
    EXPECT_EQ(client->currentUser()->uid, "uid-" + c.endpoint);
  }
}

TEST_F(CallsTest, TheAccountRecordBecomesTheUser) {
  scriptSignIn("uid-1");
  const auto outcome = run([&](auto done) { client->signIn("a@example.com", "pw", done); });
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  const service::User user = *client->currentUser();
  EXPECT_EQ(user.uid, "uid-1");
  EXPECT_EQ(user.email, "a@example.com");
  EXPECT_TRUE(user.emailVerified);
  EXPECT_EQ(user.displayName, "Ann");
  EXPECT_EQ(user.photoUrl, "https://example.com/a.png");
  // The service sends the time as text in milliseconds, and "1700000000123" is kept in that unit,
  // not turned into seconds.
  EXPECT_EQ(user.metadata.creationTime, 1700000000123.0);
  // Text that is no number gives no time at all. The sign-in still succeeds.
  EXPECT_FALSE(user.metadata.lastSignInTime.has_value());
  // The provider record without a provider ID is left out.
  ASSERT_EQ(user.providerData.size(), 1u);
  // A provider entry's uid comes from the entry itself, not from the account's localId, which is
  // "uid-1" here.
  EXPECT_EQ(user.providerData[0].uid, "a@example.com");
  EXPECT_EQ(outcome->user, user);
}

TEST_F(CallsTest, TheLanguageSettingsReachTheHeaders) {
  struct Case {
    std::function<void()> set;
    // Nothing means that the header must be absent, not present with an empty value.
    std::optional<std::string> locale;
  };
  // The cases run in order on one client, each replacing the setting before it. The empty code
  // therefore has to clear "fr", and not just leave an unset value unset.
  const std::vector<Case> cases = {
      {[&] { client->setLanguageCode("fr"); }, "fr"},
      {[&] { client->setLanguageCode(""); }, std::nullopt},
      {[&] { client->useAppLanguage(); }, "de-CH"},
  };
  for (const auto& c : cases) {
    c.set();
    ASSERT_TRUE(client->signOut().ok());
    const auto before = fake.requestCount();
    scriptSignIn("uid-1");
    ASSERT_TRUE(run([&](auto done) { client->signInAnonymously(done); }).ok());
    EXPECT_EQ(request(before).header("X-Firebase-Locale"), c.locale);
    // Accept-Language does not follow the language setting: it stays "en" while X-Firebase-Locale
    // goes from "fr" to absent to "de-CH".
    EXPECT_EQ(request(before).header("Accept-Language"), "en");
  }
}

TEST_F(CallsTest, ATenantGoesIntoTheBodiesThatCarryOne) {
  client->setTenantId("tenant-1");
  scriptSignIn("uid-1");
  ASSERT_TRUE(run([&](auto done) { client->signInAnonymously(done); }).ok());
  // The tenant is added at the end of the usual anonymous body, after returnSecureToken.
  EXPECT_EQ(request(0).body,
            R"({"clientType":"CLIENT_TYPE_IOS","returnSecureToken":true,"tenantId":"tenant-1"})");
  // Neither scripted reply names a tenant, so the user's value can only come from the client's
  // setting.
  EXPECT_EQ(client->currentUser()->tenantId, "tenant-1");
  // The account load has no tenant.
  EXPECT_EQ(request(1).json().size(), 1u);
}

// A session's lifetime is a decimal number of seconds, as text or as a number, read as the token
// call reads it (a decimal one is no longer taken as missing).
TEST(SessionLifetimeTest, ExpiresInIsReadAsTheTokenCallReadsIt) {
  using std::chrono::seconds;
  struct Case {
    Json value;
    std::optional<seconds> lifetime;
  };
  // Fractions are cut off, not rounded up: 3600.5 gives 3600 and 1.25 gives 1. Text must be a
  // number to its very end, so a trailing space refuses it, and a boolean is not taken as 1.
  const Case cases[] = {
      {"3600", seconds(3600)}, {"3600.5", seconds(3600)}, {3600, seconds(3600)},
      {1.25, seconds(1)},      {"", std::nullopt},        {"soon", std::nullopt},
      {"3600 ", std::nullopt}, {true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::lifetimeOf(c.value), c.lifetime) << c.value.dump();
  }
  // A fixed time of receipt makes the expiry exact: 1000 seconds plus 3600 gives 4600, with the
  // half second dropped.
  const auto receivedAt = std::chrono::system_clock::time_point(seconds(1000));
  const auto tokens = service::sessionTokensOf(
      {{"idToken", "t"}, {"refreshToken", "r"}, {"expiresIn", "3600.5"}}, receivedAt);
  ASSERT_TRUE(tokens.ok());
  EXPECT_EQ(tokens->expiry, receivedAt + seconds(3600));
}

TEST_F(CallsTest, RepliesThatCannotStartASessionFail) {
  struct Case {
    std::string name;
    // Holds just the replies the client will ask for. A case that fails on its first reply lists
    // one, because an unused reply would be handed to the next case's call.
    std::vector<ScriptedReply> replies;
    int code;
    std::string message;
  };
  const Json noRefresh = {{"idToken", idToken("u")}, {"expiresIn", "3600"}};
  // Puts two complete records in one reply. The account load wants exactly one user, so two fail
  // with the same internal error as none.
  const Json twoUsers = {{"users", {accountReply("u")["users"][0], accountReply("v")["users"][0]}}};
  const std::vector<Case> cases = {
      {"no refresh token",
       {ScriptedReply::json(noRefresh)},
       17017,
       "Invalid user token: accessToken or refreshToken is nil"},
      {"no users",
       {ScriptedReply::json(sessionReply(idToken("u"))),
        ScriptedReply::json({{"users", Json::array()}})},
       17999,
       service::defaultMessage(service::AuthErrorCode::kInternalError)},
      {"two users",
       {ScriptedReply::json(sessionReply(idToken("u"))), ScriptedReply::json(twoUsers)},
       17999,
       service::defaultMessage(service::AuthErrorCode::kInternalError)},
      {"second factor",
       {ScriptedReply::json(
           {{"mfaInfo", {{{"mfaEnrollmentId", "e1"}}}}, {"mfaPendingCredential", "p"}})},
       17078,
       "Please complete a second factor challenge to finish signing into this account."},
      {"account load refused",
       {ScriptedReply::json(sessionReply(idToken("u"))),
        ScriptedReply::serviceError("USER_NOT_FOUND")},
       17011,
       service::defaultMessage(service::AuthErrorCode::kUserNotFound)},
  };
  // No sign-out is needed between the cases, since each one must end without a user, as the last
  // expectation checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& reply : c.replies) fake.enqueue(reply);
    const auto outcome = run([&](auto done) { client->signIn("a@example.com", "pw", done); });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(outcome.error().message, c.message);
    EXPECT_FALSE(client->currentUser().has_value());
  }
}

TEST_F(CallsTest, AssertionRepliesAreReadAsTheyCome) {
  AuthCredential google = oauth("google.com");
  google.idToken = "g-id";
  const std::string token = idToken("u");
  struct Case {
    std::string name;
    Json reply;
    int code;  // 0: success
    // Nothing means that the outcome must have no credential at all, not a credential without an
    // access token.
    std::optional<std::string> returnedAccessToken;
    bool returnedIdToken = false;
  };
  Json confirm = sessionReply(token);
  // The reply holds a complete session as well, so the test shows that needConfirmation wins over
  // usable tokens and nobody is signed in.
  confirm.update({{"needConfirmation", true}, {"providerId", "google.com"}, {"email", "a@x.com"}});
  // The session is complete, but an assertion reply without a provider ID is refused as an
  // internal error.
  Json noProvider = sessionReply(token);
  Json accessOnly = sessionReply(token);
  accessOnly.update({{"providerId", "google.com"}, {"oauthAccessToken", "at"}});
  Json both = sessionReply(token);
  both.update({{"providerId", "google.com"},
               {"oauthAccessToken", "at"},
               {"oauthIdToken", "it"},
               {"rawUserInfo", R"({"name":"Ann"})"},
               {"username", "ann"}});
  Json none = sessionReply(token);
  none["providerId"] = "google.com";
  Json errorMessage = sessionReply(token);
  // The reply arrives as a success over HTTP. The client has to look inside it and treat
  // errorMessage like an error from the service.
  errorMessage.update({{"providerId", "google.com"}, {"errorMessage", "USER_DISABLED"}});
  const std::vector<Case> cases = {
      {"needs confirmation", confirm, 17012, std::nullopt},
      {"no provider ID", noProvider, 17999, std::nullopt},
      {"access token only", accessOnly, 0, "at"},
      {"both tokens", both, 0, "at", true},
      {"no OAuth values", none, 0, std::nullopt},
      {"error message in a success", errorMessage, 17005, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client->signOut().ok());
    fake.enqueue(ScriptedReply::json(c.reply));
    // The account is loaded only after an accepted assertion. Queuing it for a failing case would
    // leave it for the next case's first request.
    if (c.code == 0) fake.enqueue(ScriptedReply::json(accountReply("u")));
    const auto outcome = run([&](auto done) { client->signInWithCredential(google, done); });
    if (c.code != 0) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().code, c.code);
      EXPECT_FALSE(client->currentUser().has_value());
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    // The reply had a provider but no OAuth values, which is a normal success without a credential
    // to give back.
    if (!c.returnedAccessToken) {
      EXPECT_FALSE(outcome->credential.has_value());
      continue;
    }
    ASSERT_TRUE(outcome->credential.has_value());
    EXPECT_EQ(outcome->credential->providerId, "google.com");
    EXPECT_EQ(outcome->credential->accessToken, c.returnedAccessToken);
    EXPECT_EQ(outcome->credential->idToken.has_value(), c.returnedIdToken);
    EXPECT_FALSE(outcome->credential->rawNonce.has_value());
  }
  // The profile and user name of the last successful case with them.
  fake.enqueue(ScriptedReply::json(both));
  fake.enqueue(ScriptedReply::json(accountReply("u")));
  ASSERT_TRUE(client->signOut().ok());
  const auto outcome = run([&](auto done) { client->signInWithCredential(google, done); });
  ASSERT_TRUE(outcome.ok());
  // rawUserInfo arrives as JSON text inside the JSON reply and has to be parsed a second time to
  // become the profile.
  EXPECT_EQ(outcome->additionalUserInfo->profile, Json({{"name", "Ann"}}));
  EXPECT_EQ(outcome->additionalUserInfo->username, "ann");
}

// An OAuth credential with neither an ID token nor an access token is refused by the client
// itself. No reply is scripted, and the request count of zero shows that the check comes before
// any traffic.
TEST_F(CallsTest, ACredentialWithNothingToSendIsNotSent) {
  const auto outcome =
      run([&](auto done) { client->signInWithCredential(oauth("github.com"), done); });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17004);
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(CallsTest, LinkingSendsTheCurrentIdTokenAndReplacesTheSession) {
  signInAnonymously("uid-1");
  // Rebuilds the token the helper scripted, which works because equal arguments give equal text.
  const std::string firstToken = idToken("uid-1");
  // One second more in exp gives the same user a different token, so the later checks can tell the
  // old session from the new one.
  const std::string linkedToken = idToken("uid-1", 4102444801);
  fake.enqueue(ScriptedReply::json(sessionReply(linkedToken, "refresh-2")));
  fake.enqueue(ScriptedReply::json(accountReply("uid-1", "b@example.com")));
  const auto linked = run([&](auto done) {
    client->link(*client->currentUser(),
                 service::AuthClient::emailCredential("b@example.com", "pw"), done);
  });
  ASSERT_TRUE(linked.ok()) << linked.error().message;
  // Linking an email uses the same endpoint as creating a user. The idToken in the body is what
  // ties the call to the existing account.
  EXPECT_EQ(request(2).target, kV3 + "signupNewUser" + kKey);
  EXPECT_EQ(request(2).body, R"({"email":"b@example.com","password":"pw","idToken":")" +
                                 firstToken +
                                 R"(","clientType":"CLIENT_TYPE_IOS","returnSecureToken":true})");
  EXPECT_EQ(request(3).body, Json({{"idToken", linkedToken}}).dump());
  EXPECT_EQ(client->currentUser()->email, "b@example.com");
  // The user was anonymous before, and the account loaded after the link has an email and a
  // password provider, so the flag must change.
  EXPECT_FALSE(client->currentUser()->isAnonymous);

  // A link of another provider carries the new token.
  AuthCredential google = oauth("google.com");
  google.accessToken = "at";
  Json reply = sessionReply(idToken("uid-1", 4102444802));
  reply["providerId"] = "google.com";
  fake.enqueue(ScriptedReply::json(reply));
  fake.enqueue(ScriptedReply::json(accountReply("uid-1", "b@example.com")));
  ASSERT_TRUE(run([&](auto done) { client->link(*client->currentUser(), google, done); }).ok());
  // Sending the first token here would mean that the link had not replaced the stored session.
  EXPECT_EQ(request(4).json()["idToken"], linkedToken);
  EXPECT_EQ(request(4).json()["postBody"], "providerId=google.com&access_token=at");
}

TEST_F(CallsTest, ALinkRefusedForAnExpiredSessionSignsTheUserOut) {
  signInAnonymously("uid-1");
  platform::LogCapture log;
  struct Case {
    std::string message;
    int code;
    bool signedOut;
  };
  // The order matters. The first refusal must leave the user in place, because the second case
  // links that same user; the expired session comes last since it removes the user. Each case
  // needs one reply, as no account load follows a refusal.
  for (const Case& c : {Case{"INVALID_EMAIL", 17008, false}, Case{"TOKEN_EXPIRED", 17021, true}}) {
    SCOPED_TRACE(c.message);
    fake.enqueue(ScriptedReply::serviceError(c.message));
    const auto outcome = run([&](auto done) {
      client->link(*client->currentUser(), service::AuthClient::emailCredential("b@x.com", "pw"),
                   done);
    });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
    EXPECT_EQ(!client->currentUser().has_value(), c.signedOut);
  }
  EXPECT_TRUE(log.contains("Invalid user token detected, user is automatically signed out."));
}

TEST_F(CallsTest, AnExpiredTokenIsRefreshedOnceForConcurrentRequests) {
  auto now = std::chrono::system_clock::now();
  ScratchFolder clockDir;
  service::ClientSettings settings;
  // The clock reads the local variable by reference, so moving that variable forward later ages
  // the session without waiting.
  settings.clock = [&] { return now; };
  // Replaces the client made in SetUp with one that has the test's clock and a folder of its own.
  client = testing_support::makeClient(clockDir.path(), fake.hostAndPort(), settings);
  scriptSignIn("uid-1");
  ASSERT_TRUE(run([&](auto done) { client->signInAnonymously(done); }).ok());

  const std::string refreshed = idToken("uid-1", 4102444900);
  // Only one reply is queued for the three requests below, so they have to share a single token
  // call.
  fake.enqueue(ScriptedReply::json({{"access_token", refreshed},
                                    {"expires_in", "3600"},
                                    {"refresh_token", "refresh-2"},
                                    {"id_token", refreshed}}));
  testing_support::ListenerLog listeners;
  listeners.attach(*client);
  // Delivers the notifications caused by attaching the listeners now, so that they are recorded
  // before the refresh adds its own.
  platform::drainMainQueue();

  // The session was given 3600 seconds. After 3300 of them 300 are left, and a token with just
  // that much time counts as expired.
  now += std::chrono::seconds(3600 - 300);  // the margin: no longer valid
  std::vector<service::Outcome<service::AuthTokenResult>> results;
  // The three requests are started before the main queue runs again, so the later ones are made
  // while the first is still waiting for its answer.
  for (int i = 0; i < 3; ++i) {
    client->getIdTokenResult(
        *client->currentUser(), false,
        [&](service::Outcome<service::AuthTokenResult> r) { results.push_back(std::move(r)); });
  }
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return results.size() == 3; }));
  // Two requests belong to the sign-in and one to the refresh. Separate refreshes would give five.
  ASSERT_EQ(fake.requestCount(), 3u);
  const auto tokenCall = request(2);
  EXPECT_EQ(tokenCall.target, "/securetoken.googleapis.com/v1/token" + kKey);
  EXPECT_EQ(tokenCall.body, R"({"grantType":"refresh_token","refreshToken":"refresh-1"})");
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->token, refreshed);
  }
  // Token listeners hear of the user once on attaching and once for the refresh. State listeners
  // hear only the first, because a new token does not change who is signed in.
  EXPECT_EQ(listeners.tokens, (std::vector<std::string>{"uid-1", "uid-1"}));
  EXPECT_EQ(listeners.states, (std::vector<std::string>{"uid-1"}));
}

TEST_F(CallsTest, AUserThatCannotBeStoredIsNotSignedIn) {
  // A data folder that is a file: the keychain cannot be written.
  ScratchFolder other;
  // The stream is opened in a block of its own, so the file is written and closed before the
  // client is given its path.
  const auto file = other.path() / "not-a-folder";
  { std::ofstream(file) << "x"; }
  client = testing_support::makeClient(file, fake.hostAndPort());
  // Both replies are good, so the service part of the sign-in succeeds and the failure comes from
  // storing the user.
  scriptSignIn("uid-1");
  const auto outcome = run([&](auto done) { client->signInAnonymously(done); });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17995);
  // The outcome also has to say why the storing failed. The text itself is not fixed here, only
  // that there is some.
  EXPECT_FALSE(outcome.error().userInfo[service::kFailureReasonKey].get<std::string>().empty());
  EXPECT_FALSE(client->currentUser().has_value());
}

}  // namespace

// The provider credentials as the provider flows build them, on the wire: Facebook's classic
// access token and its limited-login token with the raw nonce (the emulator answers the first with
// 501), and the Game Center credential of GameKit's player, signed in and then linked.
TEST_F(CallsTest, ProviderCredentialsSendTheirPostBodyAndGameCenterItsSignature) {
  using service::AuthClient;
  struct Case {
    std::string name;
    AuthCredential credential;
    std::string postBody;
  };
  const std::vector<Case> cases = {
      {"facebook classic", AuthClient::facebookCredential("EAAB+1"),
       "providerId=facebook.com&access_token=EAAB%2B1"},
      {"facebook limited",
       AuthClient::oauthCredential("facebook.com", "jwt.x.", "r4w", std::nullopt),
       "providerId=facebook.com&id_token=jwt.x.&nonce=r4w"},
      {"apple", AuthClient::appleCredential("a.b.", "n", "Ann", "Lee"),
       "providerId=apple.com&id_token=a.b.&nonce=n&user=%7B%22name%22%3A%7B%22firstName%22%3A%"
       "22Ann%22%2C%22lastName%22%3A%22Lee%22%7D%7D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client->signOut().ok());
    const auto before = fake.requestCount();
    Json reply = sessionReply(idToken("uid-p"));
    // An assertion reply without a provider ID is refused, so the reply names the credential's own
    // provider.
    reply["providerId"] = c.credential.providerId;
    scriptSignIn("uid-p", reply);
    ASSERT_TRUE(run([&](auto done) { client->signInWithCredential(c.credential, done); }).ok());
    EXPECT_EQ(request(before).json()["postBody"], c.postBody);
  }

  // The device profile and the local player are shared by the whole process. Both are cleared
  // first, so that state from another test cannot count as an authenticated player.
  platform::DeviceProfile::setCurrent({});
  auto& player = platform::GKLocalPlayer::local();
  player.reset();
  auto profile = platform::parseDeviceProfile(
      R"({"gameCenter":{"outcome":"authenticated","teamPlayerID":"T:9","displayName":"Nine"}})");
  platform::DeviceProfile::setCurrent(*profile);
  // Setting the handler is what starts the authentication. Its result comes through the main
  // queue, so the queue has to run before the credential is asked for.
  player.setAuthenticateHandler([](auto, auto) {});
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return player.isAuthenticated(); }));
  std::optional<AuthCredential> gameCenter;
  client->gameCenterCredential(
      [&](service::Outcome<AuthCredential> outcome) { gameCenter = *outcome; });
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return gameCenter.has_value(); }));

  ASSERT_TRUE(client->signOut().ok());
  signInAnonymously("uid-g");
  const std::string anonymousToken = idToken("uid-g");
  const auto before = fake.requestCount();
  // A Game Center reply needs no provider ID, unlike the assertion replies above, so the standard
  // session is enough.
  scriptSignIn("uid-g");
  ASSERT_TRUE(
      run([&](auto done) { client->link(*client->currentUser(), *gameCenter, done); }).ok());
  const Json body = request(before).json();
  // Linking uses the sign-in endpoint, and the added idToken of the anonymous user makes it a
  // link.
  EXPECT_EQ(request(before).target, kV3 + "signInWithGameCenter" + kKey);
  EXPECT_TRUE(body["playerId"].is_null());
  EXPECT_EQ(body["teamPlayerId"], "T:9");
  EXPECT_EQ(body["gamePlayerId"], "A:_standin0000000000000000000001");
  EXPECT_EQ(body["displayName"], "Nine");
  EXPECT_EQ(body["idToken"], anonymousToken);
  EXPECT_TRUE(body["timestamp"].is_number_unsigned());
  for (const char* key : {"signature", "salt"}) {
    const std::string text = body[key];
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << key;
  }
  // 63 of the bytes give 84 characters and the last byte gives two more. With padding the text
  // would have 88.
  EXPECT_EQ(body["signature"].get<std::string>().size(), 86u);  // 64 bytes, unpadded
  // Puts the shared player and profile back, so that later tests in the same process do not start
  // with an authenticated player.
  player.reset();
  platform::DeviceProfile::setCurrent({});
}
