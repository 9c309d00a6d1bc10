// The signed-in user in the keychain: the record's form, restoring it at start, and what a
// missing, unreadable or damaged store does to the next start.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bridge/logger.h"
#include "service/client/user_store.h"
#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/killed_writer.h"

namespace {

using service::Json;
using service::StoredUser;
using service::UserStore;
using testing_support::ScratchFolder;

// The tests use this name to reach the record in the keychain without going through UserStore. The
// restore test checks that UserStore derives the same name, so a change to the prefix or to the
// app id part shows up there first.
const std::string kService = std::string("firebase_auth_") + testing_support::kTestAppId;

// Builds a complete signed-in user. The uid is also the suffix of both tokens, so two samples
// differ in their secrets as well as in their profile: "u1" gives "access-u1" and "refresh-u1".
StoredUser sampleUser(const std::string& uid) {
  StoredUser user;
  user.profile.uid = uid;
  user.profile.email = "a@example.com";
  user.profile.displayName = "Ann";
  user.profile.emailVerified = true;
  user.profile.tenantId = "t-1";
  // The value has a fractional part, which a whole-number field in the record could not hold.
  user.profile.metadata.creationTime = 1700000000123.5;
  user.profile.providerData.push_back(
      {"password", "a@example.com", std::nullopt, "a@example.com", std::nullopt, std::nullopt});
  user.hasPassword = true;
  user.tokens.accessToken = "access-" + uid;
  user.tokens.refreshToken = "refresh-" + uid;
  // A fixed whole number of seconds, so the expiry can be compared exactly after a round trip. A
  // test that needs an expired token overwrites it.
  user.tokens.expiry = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
  return user;
}

// Keeps the lines that start with "[auth]", so that what other code writes to the same log does
// not change the counts the tests check.
std::vector<std::string> clientLines(const platform::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.lines()) {
    if (line.starts_with("[auth]")) lines.push_back(line);
  }
  return lines;
}

// The round trip comes first, because it shows that the sample record is accepted. Each later
// refusal can then be put down to the single change made to it.
TEST(StoredUserTest, RoundTripsAndRefusesRecordsThatAreNotWhole) {
  const StoredUser user = sampleUser("u1");
  const auto decoded = service::decodeStoredUser(service::encodeStoredUser(user));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->profile, user.profile);
  EXPECT_EQ(decoded->tokens, user.tokens);
  EXPECT_TRUE(decoded->hasPassword);

  const Json whole = Json::parse(service::encodeStoredUser(user));
  struct Case {
    std::string name;
    // Changes the parsed record in place; the loop then turns it back into text for the decoder.
    std::function<void(Json&)> damage;
  };
  const std::vector<Case> cases = {
      {"no uid", [](Json& j) { j.erase("uid"); }},
      {"uid not a string", [](Json& j) { j["uid"] = 7; }},
      {"no refresh token", [](Json& j) { j.erase("refreshToken"); }},
      {"empty access token", [](Json& j) { j["accessToken"] = ""; }},
      {"email not a string", [](Json& j) { j["email"] = true; }},
      {"provider entry not an object", [](Json& j) { j["providerData"] = {1}; }},
      {"provider without uid", [](Json& j) { j["providerData"][0].erase("uid"); }},
      {"another version", [](Json& j) { j["version"] = 2; }},
      {"expiry not a number", [](Json& j) { j["expirationDate"] = "soon"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own copy. Damaging a shared record would let the first refusal
    // hide whether the later changes are refused too.
    Json damaged = whole;
    c.damage(damaged);
    EXPECT_FALSE(service::decodeStoredUser(damaged.dump()).has_value());
  }
  // The empty text and "{" are not JSON at all, while "[]", "null" and the quoted text parse but
  // are not objects. The decoder has to answer both kinds with no value; an exception would fail
  // the test.
  for (const std::string text : {"", "{", "[]", "null", "\"user\""}) {
    EXPECT_FALSE(service::decodeStoredUser(text).has_value()) << text;
  }
}

TEST(PersistenceTest, TheUserIsStoredUnderTheAppsServiceAndRestoredAtStart) {
  ScratchFolder dir;
  {
    // The store lives in its own block, so it and its keychain object are gone before the folder
    // is opened again below. What is found then has come from the files.
    UserStore store(std::make_shared<platform::Keychain>(dir.path()), testing_support::kTestAppId);
    EXPECT_EQ(store.serviceName(), kService);
    ASSERT_TRUE(store.save(sampleUser("u1")).ok());
  }
  platform::Keychain keychain(dir.path());
  EXPECT_TRUE(keychain.read(kService, UserStore::kAccount).ok());

  // The capture is set up before the client is created, because restoring happens during creation
  // and a successful restore must log no "[auth]" line.
  platform::LogCapture log;
  auto client = service::Auth::create(testing_support::testOptions(),
                                      testing_support::testEnvironment(dir.path()));
  ASSERT_TRUE(client->currentUser().has_value());
  EXPECT_EQ(*client->currentUser(), sampleUser("u1").profile);
  EXPECT_TRUE(clientLines(log).empty());
}

// The emulator given at start is in use before the restored user's first request: a restored
// session with an expired token renews it there, never at the service itself.
TEST(PersistenceTest, TheEmulatorGivenAtStartServesTheRestoredUsersFirstRefresh) {
  ScratchFolder dir;
  StoredUser expired = sampleUser("u1");
  // An expiry one hour in the past forces a renewal, although the getIdToken call below passes
  // false.
  expired.tokens.expiry = std::chrono::system_clock::now() - std::chrono::hours(1);
  ASSERT_TRUE(
      UserStore(std::make_shared<platform::Keychain>(dir.path()), testing_support::kTestAppId)
          .save(expired)
          .ok());
  testing_support::FakeService fake;
  // The reply is queued before the client exists, so the fake can answer whenever the first
  // refresh arrives.
  fake.enqueue(testing_support::ScriptedReply::json(
      {{"access_token", "fresh-id"}, {"id_token", "fresh-id"}, {"expires_in", "3600"}}));
  service::ClientSettings settings;
  settings.emulator = {"127.0.0.1", fake.port()};
  // Service hosts that refuse at once, so a request sent there shows as a failure.
  settings.hosts = {"127.0.0.1:1", "127.0.0.1:1", "127.0.0.1:1"};
  auto client = service::Auth::create(testing_support::testOptions(),
                                      testing_support::testEnvironment(dir.path()), settings);
  ASSERT_TRUE(client->currentUser().has_value());
  auto token =
      testing_support::await<std::string>([&](auto done) { client->getIdToken(false, done); });
  ASSERT_TRUE(token.ok()) << token.error().message;
  EXPECT_EQ(*token, "fresh-id");
  // Exactly one request, and to the token path: the renewal reached the emulator and nothing else
  // was sent there beforehand.
  ASSERT_EQ(fake.requestCount(), 1u);
  EXPECT_NE(fake.requests()[0].target.find("/v1/token?"), std::string::npos)
      << fake.requests()[0].target;
}

TEST(PersistenceTest, AStoreThatCannotBeRestoredStartsSignedOutWithOneLineAndKeepsItsBytes) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> prepare;
    // Whether the start should write a line. An absent store is the normal first start and stays
    // silent; the two damaged ones each give exactly one line.
    bool logged;
  };
  // The damage sits at two levels. "unreadable record" is a working keychain whose record text
  // breaks off after "uid":, while "not a store" replaces the keychain file itself with 2048
  // letters.
  const std::vector<Case> cases = {
      {"missing", [](const std::filesystem::path&) {}, false},
      {"unreadable record",
       [](const std::filesystem::path& dir) {
         (void)platform::Keychain(dir).write(kService, UserStore::kAccount,
                                             "{\"version\":1,\"uid\":");
       },
       true},
      {"not a store",
       [](const std::filesystem::path& dir) {
         std::ofstream(dir / platform::Keychain::kFileName) << std::string(2048, 'z');
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    c.prepare(dir.path());
    // Created after prepare, so lines logged while the damage is being set up are not counted.
    platform::LogCapture log;
    auto client = service::Auth::create(testing_support::testOptions(),
                                        testing_support::testEnvironment(dir.path()));
    testing_support::ListenerLog listeners;
    listeners.attach(*client);
    // Runs the queued listener call. The list must then hold the single entry "-", so a listener
    // attached after a failed restore is still told once that nobody is signed in.
    platform::drainMainQueue();
    EXPECT_FALSE(client->currentUser().has_value());
    EXPECT_EQ(listeners.states, (std::vector<std::string>{"-"}));
    EXPECT_EQ(clientLines(log).size(), c.logged ? 1u : 0u);
  }

  // A damaged file is kept next to the fresh store.
  ScratchFolder dir;
  std::ofstream(dir.path() / platform::Keychain::kFileName) << std::string(2048, 'z');
  auto client = service::Auth::create(testing_support::testOptions(),
                                      testing_support::testEnvironment(dir.path()));
  // The start moves the bad bytes to the keychain's file name plus ".damaged". Comparing the whole
  // content shows that they were neither cut nor rewritten.
  std::ifstream aside(dir.path() / (std::string(platform::Keychain::kFileName) + ".damaged"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), std::string(2048, 'z'));
}

TEST(PersistenceTest, NoTokenReachesTheLog) {
  ScratchFolder dir;
  testing_support::FakeService fake;
  // Declared outside the block, so that one capture covers the sign-in, the failed refresh and the
  // restart on a damaged record.
  platform::LogCapture log;
  {
    auto client = testing_support::makeClient(dir.path(), fake.hostAndPort());
    // A lifetime of one second makes the token due for renewal at once, so the later getIdToken
    // call has to use the refresh token and meets the queued error.
    fake.enqueue(testing_support::ScriptedReply::json(
        {{"idToken", "SECRET-ID"}, {"refreshToken", "SECRET-REFRESH"}, {"expiresIn", "1"}}));
    // Answers the account lookup that follows the sign-up reply; sign-in needs both replies, in
    // this order.
    fake.enqueue(testing_support::ScriptedReply::json({{"users", {{{"localId", "u"}}}}}));
    ASSERT_TRUE(
        testing_support::awaitSignIn([&](auto done) { client->signInAnonymously(done); }).ok());
    // A refresh that fails and signs the user out.
    fake.enqueue(testing_support::ScriptedReply::serviceError("TOKEN_EXPIRED"));
    ASSERT_FALSE(testing_support::await<std::string>([&](auto done) {
                   client->getIdToken(false, done);
                 }).ok());
  }
  // A damaged record that holds the tokens.
  (void)platform::Keychain(dir.path())
      .write(kService, UserStore::kAccount, R"({"accessToken":"SECRET-ID","uid":)");
  // The restart reads the damaged record, whose text contains a token. A message that quoted the
  // text it could not parse would be caught here.
  auto restarted = testing_support::makeClient(dir.path(), fake.hostAndPort());
  // Without this check, the loop below would pass on an empty log and prove nothing.
  ASSERT_FALSE(log.lines().empty());
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
}

// A client killed while it stores the session restores a whole user at the next start.
TEST(PersistenceFaultTest, AClientKilledDuringASessionWriteRestoresAWholeUser) {
  ScratchFolder dir;
  StoredUser first = sampleUser("first");
  StoredUser second = sampleUser("second");
  // Large profiles make each write span many pages.
  first.mfaInfo = Json::array({std::string(200 * 1024, 'f')});
  second.mfaInfo = Json::array({std::string(200 * 1024, 's')});
  {
    UserStore store(std::make_shared<platform::Keychain>(dir.path()), testing_support::kTestAppId);
    // One complete save is made beforehand, so a whole user is in the store however early the kill
    // lands.
    ASSERT_TRUE(store.save(first).ok());
  }
  // Killed in the middle of its saves, after three.
  ASSERT_TRUE(testing_support::killWhileWriting(
      [&] {
        auto store = std::make_shared<UserStore>(std::make_shared<platform::Keychain>(dir.path()),
                                                 testing_support::kTestAppId);
        // Even rounds store the second user and odd rounds the first, so each save replaces the
        // record with different content. Bytes of two saves mixed together could not pass for one
        // unchanged record.
        return [store, &first, &second](int round) {
          (void)store->save(round % 2 == 0 ? second : first);
        };
      },
      3));

  auto client = service::Auth::create(testing_support::testOptions(),
                                      testing_support::testEnvironment(dir.path()));
  ASSERT_TRUE(client->currentUser().has_value());
  const auto uid = client->currentUser()->uid;
  // Either user is a correct result, since the moment of the kill is not fixed. What must not
  // happen is a start with nobody signed in.
  EXPECT_TRUE(uid == "first" || uid == "second") << uid;
}

}  // namespace
