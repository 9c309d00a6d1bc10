// Input built to break the app, from the service, a token or a stored file: JSON nested far deeper
// than any real message, lifetimes that overflow the clock. Each is refused with the error the
// road already has for unusable input, and the app serves the next call.
#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/keychain/keychain.h"
#include "platform/log/log_capture.h"
#include "platform/text/base64url.h"
#include "platform/text/bounded_text.h"
#include "service/client/user_store.h"
#include "service/errors.h"
#include "service/token/id_token.h"
#include "tests/support/auth_harness.h"
#include "tests/support/fake_service.h"
#include "tests/support/real_core_app.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::CallAnswer;
using service::Json;
using testing_support::FakeService;
using testing_support::RealPlugin;
using testing_support::ScratchFolder;
using testing_support::ScriptedReply;

// `levels` nested arrays around `inner`, as text: far past what a recursive reader survives.
std::string nested(std::size_t levels, const std::string& inner = "") {
  // nested(2, "x") gives "[[x]]". The text grows by two bytes a level, so 300000 levels make
  // 600000 bytes.
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Header and claims in base64url, followed by an empty signature. The last dot has to stay, since
// a token is read as three parts.
std::string unsignedToken(const std::string& claims) {
  return platform::base64Url(R"({"alg":"none"})") + "." +
         platform::base64Url(claims) + ".";
}

// The other claims are complete and well formed, so the depth of "deep" is the only thing that can
// make the token unusable. With few levels the same claims serve as a good token.
std::string deepClaims(std::size_t levels) {
  return R"({"exp":4102444800,"iat":1700000000,"auth_time":1700000000,)"
         R"("firebase":{"sign_in_provider":"password"},"deep":)" +
         nested(levels) + "}";
}

// The account lookup's reply. A successful sign-in uses two replies in order, the tokens and then
// this one.
const Json kAccount = {{"users", {{{"localId", "u1"}, {"email", "a@example.com"}}}}};

ScriptedReply raw(int status, std::string body) {
  return {status, std::move(body), std::chrono::milliseconds(0), false};
}

TEST(HostileInputTest, DeeplyNestedServiceRepliesAreInternalErrors) {
  FakeService fake;
  ScratchFolder dir;
  RealPlugin plugin(dir.path(), fake.hostAndPort());
  // The nesting sits in turn at the top of a success and of an error, inside the error, beside a
  // known error code, and beside good tokens. The whole reply is refused each time, so neither
  // WEAK_PASSWORD nor the tokens are picked out of it.
  const std::vector<ScriptedReply> replies = {
      raw(200, nested(300000)),
      raw(400, nested(300000)),
      raw(400, R"({"error":{"message":"UNKNOWN","deep":)" + nested(300000) + "}}"),
      raw(400, R"({"error":{"message":"WEAK_PASSWORD : x"},"deep":)" + nested(300000) + "}"),
      raw(200, R"({"idToken":"t","refreshToken":"r","deep":)" + nested(300000) + "}"),
  };
  for (const auto& reply : replies) {
    // Only the start of the body goes into the trace, as the full text would bury a failure under
    // 600000 characters.
    SCOPED_TRACE(reply.body.substr(0, 60));
    // One reply is enough, as the sign-in ends at the unreadable one and does not go on to the
    // account lookup.
    fake.enqueue(reply);
    const CallAnswer answer =
        plugin.call("signInWithEmailAndPassword", {{"email", "a@example.com"}, {"password", "p"}});
    EXPECT_EQ(answer.kind, CallAnswer::Kind::kReject);
    EXPECT_EQ(answer.code, "auth/internal-error");
  }
  // The app still signs in with the next good reply.
  fake.enqueue(ScriptedReply::json(
      {{"idToken", unsignedToken(deepClaims(1))}, {"refreshToken", "r"}, {"expiresIn", "3600"}}));
  fake.enqueue(ScriptedReply::json(kAccount));
  EXPECT_EQ(
      plugin.call("signInWithEmailAndPassword", {{"email", "a@example.com"}, {"password", "p"}})
          .kind,
      CallAnswer::Kind::kResolve);
}

TEST(HostileInputTest, AnIdTokenWithDeeplyNestedClaimsIsMalformedAndSurvivesARestart) {
  EXPECT_EQ(service::decodeIdToken(unsignedToken(deepClaims(200000))).error().code,
            static_cast<int>(service::AuthErrorCode::kMalformedJwt));
  // The same claims with 10 levels decode, which pins the refusal above on the depth.
  ASSERT_TRUE(service::decodeIdToken(unsignedToken(deepClaims(10))).ok());

  FakeService fake;
  ScratchFolder dir;
  const std::string token = unsignedToken(deepClaims(200000));
  {
    // The inner scope closes the first app before the second opens the same folder, as a real
    // restart would.
    RealPlugin plugin(dir.path(), fake.hostAndPort());
    plugin.listen("idTokenChange");
    fake.enqueue(
        ScriptedReply::json({{"idToken", token}, {"refreshToken", "r"}, {"expiresIn", "3600"}}));
    fake.enqueue(ScriptedReply::json(kAccount));
    // The answer is left unchecked. What counts is that asking for the claims afterwards is
    // refused and not a crash.
    plugin.call("signInWithEmailAndPassword", {{"email", "a@example.com"}, {"password", "p"}});
    const CallAnswer result = plugin.call("getIdTokenResult");
    EXPECT_EQ(result.kind, CallAnswer::Kind::kReject);
  }
  // The next start reads the same store.
  RealPlugin restarted(dir.path(), fake.hostAndPort());
  restarted.listen("authStateChange");
  EXPECT_EQ(restarted.call("getIdTokenResult").kind, CallAnswer::Kind::kReject);
}

TEST(HostileInputTest, ADeeplyNestedStoredRecordIsSetAsideAndTheAppStartsSignedOut) {
  // This variable has the name of the namespace. "service::" still works below it, because a name
  // in front of "::" is looked up only among namespaces, types and templates.
  const std::string service = std::string("firebase_auth_") + testing_support::kTestAppId;
  const std::string deepRecord =
      R"({"version":1,"uid":"u1","accessToken":"a","refreshToken":"r","mfaInfo":)" +
      nested(300000) + "}";
  EXPECT_FALSE(service::decodeStoredUser(deepRecord).has_value());

  ScratchFolder dir;
  // Written straight to the keychain under the name and account the user store reads, since the
  // store itself would not produce such a record.
  ASSERT_TRUE(
      platform::Keychain(dir.path()).write(service, service::UserStore::kAccount, deepRecord).ok());
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    // A new capture for each start, so the count below covers that start alone.
    platform::LogCapture log;
    auto client = service::Auth::create(testing_support::testOptions(),
                                        testing_support::testEnvironment(dir.path()));
    EXPECT_FALSE(client->currentUser().has_value());
    std::size_t clientLines = 0;
    for (const auto& line : log.lines()) clientLines += line.starts_with("[auth]") ? 1 : 0;
    // The first start reports the record; it is out of the way for the second.
    EXPECT_EQ(clientLines, start == 0 ? 1u : 0u);
  }
  platform::Keychain keychain(dir.path());
  // The outer "*" opens the outcome of the read, and nullopt says that the entry is gone, which is
  // not the same as a failed read.
  EXPECT_EQ(*keychain.read(service, service::UserStore::kAccount), std::nullopt);
  // The record is moved unchanged to a second account instead of being deleted, so its content is
  // not lost.
  EXPECT_EQ(*keychain.read(service, service::UserStore::kUnreadableAccount), deepRecord);
}

TEST(HostileInputTest, ADeviceProfilePastItsSizeOrDepthIsRefusedWithAClearMessage) {
  // A valid profile, padded with blanks to `size` bytes.
  const auto padded = [](std::size_t size) {
    std::string text = R"({"simulator":true})";
    // The blanks go in after the opening brace, where JSON allows them. The text has 18 bytes, so
    // a `size` below that would wrap the unsigned difference round to a huge count.
    text.insert(1, size - text.size(), ' ');
    return text;
  };
  // Nesting counts the levels below the profile's own object.
  const auto deep = [](std::size_t levels) { return R"({"extra":)" + nested(levels) + "}"; };
  EXPECT_TRUE(platform::parseDeviceProfile(padded(platform::kMaxDeviceProfileBytes)).ok());
  EXPECT_TRUE(platform::parseDeviceProfile(deep(platform::kMaxDeviceProfileDepth)).ok());
  struct Case {
    std::string text;
    const char* message;
  };
  // The size is checked before the depth: 300000 levels also break the depth limit, but their
  // 600010 bytes are reported as too large.
  const Case refused[] = {
      {padded(platform::kMaxDeviceProfileBytes + 1), "The device profile is too large."},
      {deep(platform::kMaxDeviceProfileDepth + 1), "The device profile is nested too deeply."},
      {deep(300000), "The device profile is too large."},
  };
  for (const auto& c : refused) {
    const auto reading = platform::parseDeviceProfile(c.text);
    ASSERT_FALSE(reading.ok());
    EXPECT_EQ(reading.error(), c.message);
  }
}

TEST(HostileInputTest, LifetimesPastTheClockOrBelowZeroAreClamped) {
  FakeService fake;
  // The lifetime comes as text or as a number. The largest 64-bit count of seconds and 1e300 would
  // both overflow when added to the clock; "3600" is the ordinary value that must still work.
  const std::vector<Json> lifetimes = {
      "9223372036854775807", 9223372036854775807LL, 1e300, "1e300", "-5", -5, "3600"};
  for (const auto& lifetime : lifetimes) {
    SCOPED_TRACE(lifetime.dump());
    ScratchFolder dir;
    auto client = testing_support::makeClient(dir.path(), fake.hostAndPort());
    fake.enqueue(ScriptedReply::json({{"idToken", unsignedToken(deepClaims(1))},
                                      {"refreshToken", "r"},
                                      {"expiresIn", lifetime}}));
    fake.enqueue(ScriptedReply::json(kAccount));
    // The times before and after the sign-in bracket the unknown moment at which the client worked
    // out the expiry.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(testing_support::awaitSignIn([&](auto done) {
                  client->signIn("a@example.com", "p", done);
                }).ok());
    const auto after = std::chrono::system_clock::now();
    // A separate store over the same folder, so the expiry checked is the one written to disk and
    // not one the client holds in memory.
    const auto stored = service::UserStore(std::make_shared<platform::Keychain>(dir.path()),
                                           testing_support::kTestAppId)
                            .load();
    ASSERT_TRUE(stored.ok() && stored->has_value());
    ASSERT_TRUE((*stored)->tokens.expiry.has_value());
    const auto expiry = *(*stored)->tokens.expiry;
    // A lifetime of -5 counts as zero, so the expiry is not before the sign-in. The second allowed
    // at either end is slack.
    EXPECT_GE(expiry, before - std::chrono::seconds(1));
    // Oversized lifetimes are cut to at most 24 hours. The check is a range, so for "3600" it does
    // not prove exactly one hour.
    EXPECT_LE(expiry, after + std::chrono::hours(24) + std::chrono::seconds(1));
  }
}

TEST(HostileInputTest, HugeErrorTextsAreCutForThePageAndTheLog) {
  FakeService fake;
  ScratchFolder dir;
  RealPlugin plugin(dir.path(), fake.hostAndPort());
  platform::LogCapture log;
  // Two bytes for the accented letter and 1048576 for the rest, so the text starts with a
  // character that must not be split.
  const std::string detail = "\u00e9" + std::string(1 << 20, 'x');
  fake.enqueue(ScriptedReply::serviceError("INVALID_CUSTOM_TOKEN : " + detail));
  const CallAnswer answer = plugin.call("signInWithCustomToken", {{"token", "t"}});
  EXPECT_EQ(answer.code, "auth/invalid-custom-token");
  EXPECT_EQ(answer.message, platform::boundedText(detail, platform::kMaxMessageBytes));
  EXPECT_LE(answer.message.size(), platform::kMaxMessageBytes);
  // Without a captured line the loop below would check nothing and still pass.
  ASSERT_FALSE(log.lines().empty());
  for (const auto& line : log.lines()) EXPECT_LE(line.size(), platform::kMaxLogLineBytes);

  // Cut before a whole character, with a mark that something is missing.
  EXPECT_EQ(platform::boundedText("short", 8), "short");
  // The limit counts bytes and includes the mark. The ellipsis takes three of the eight, which
  // leaves five letters.
  EXPECT_EQ(platform::boundedText("abcdefghij", 8), "abcde\u2026");
  // Five bytes are left for text again. "abcd" uses four and the accented letter needs two, so it
  // is dropped whole and the result has seven bytes.
  EXPECT_EQ(platform::boundedText("abcd\u00e9fghij", 8), "abcd\u2026");
}

}  // namespace
