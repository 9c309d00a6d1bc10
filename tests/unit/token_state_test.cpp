// The token state, the validity rule with its five-minute margin, and the token call's body and
// reply.
#include "service/token/token_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/bridge/logger.h"
#include "service/token/token_call.h"
#include "tests/support/token_fakes.h"

namespace {

using namespace std::chrono_literals;
using platform::Json;
using service::TimePoint;

// The comparison is strict: at exactly 300 seconds the token is already due, one millisecond more
// and it is still used. A missing estimate counts as due, since nothing shows how long the token
// will last.
TEST(TokenValidityTest, UsesATokenOnlyWhileItExpiresMoreThanFiveMinutesAhead) {
  testing_support::ManualClock clock;
  const TimePoint now = clock.now();
  struct Case {
    std::optional<TimePoint> expiry;
    bool valid;
  };
  const Case cases[] = {
      {now + 301s, true}, {now + 300s, false}, {now + 300s + 1ms, true},
      {now + 10s, false}, {now - 1h, false},   {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::hasValidAccessToken(c.expiry, now), c.valid)
        << service::formatExpiry(c.expiry);
  }
}

TEST(TokenValidityTest, WritesOneDebugLinePerCheck) {
  platform::LogCapture log;
  // A fixed moment makes the logged text predictable: 3600 seconds on, 08:00:00 becomes 09:00:00.
  // The results of the checks are ignored, as only their log lines matter here.
  const TimePoint now = service::timeFromSecondsSince1970(1800000000);  // 2027-01-15 08:00:00
  service::hasValidAccessToken(now + 3600s, now);
  service::hasValidAccessToken(std::nullopt, now);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Has valid access token. Estimated expiration date:2027-01-15 09:00:00 "
                          "+0000, current date: 2027-01-15 08:00:00 +0000"),
            std::string::npos)
      << lines[0];
  // With no estimate the search ends at the label, so the text shown for a missing date is left
  // open.
  EXPECT_NE(lines[1].find("Does not have valid access token. Estimated expiration date:"),
            std::string::npos)
      << lines[1];
}

// Both strings are 4096 characters of a single letter, so a read that overlapped a write would
// show up as a mixture. The two setters are separate calls, so a reader may see an old access
// token beside a new refresh token; only each value by itself has to be whole.
TEST(TokenStateTest, ReadersOnOtherThreadsSeeWholeValues) {
  const std::string a(4096, 'a');
  const std::string b(4096, 'b');
  service::TokenState state({a, std::nullopt, a});
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      state.setAccessToken(i % 2 ? a : b);
      state.setRefreshToken(i % 2 ? b : a);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const auto access = state.accessToken();
    const auto refresh = state.refreshToken().value_or(a);
    ASSERT_TRUE(access == a || access == b);
    ASSERT_TRUE(refresh == a || refresh == b);
  }
  writer.join();
}

// The dumped text is compared, so the order of the keys counts. Without a refresh token its key is
// left out, not sent as null.
TEST(TokenCallTest, BodyHoldsTheGrantTypeThenTheRefreshToken) {
  EXPECT_EQ(service::tokenRequestBody(std::string("r-1")).dump(),
            R"({"grantType":"refresh_token","refreshToken":"r-1"})");
  EXPECT_EQ(service::tokenRequestBody(std::nullopt).dump(), R"({"grantType":"refresh_token"})");
}

TEST(TokenCallTest, ReplyNeedsANonEmptyAccessToken) {
  // A missing, empty or non-text access token and a reply that is no object all end in the same
  // error, which carries the reply for diagnosis.
  for (const Json& reply : {Json{{"expires_in", "3600"}}, Json{{"access_token", ""}},
                            Json{{"access_token", 5}}, Json::array(), Json("text")}) {
    const auto decoded = service::decodeTokenReply(reply);
    ASSERT_FALSE(decoded.ok()) << reply.dump();
    EXPECT_EQ(decoded.error().code, 17999);
    EXPECT_EQ(decoded.error().userInfo["parsedReply"], reply);
  }
  const auto decoded = service::decodeTokenReply({{"access_token", "a"},
                                                  {"expires_in", "3600"},
                                                  {"id_token", "i"},
                                                  {"refresh_token", "r"},
                                                  {"token_type", "Bearer"}});
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->accessToken, "a");
  EXPECT_EQ(decoded->expiresIn, "3600");
  EXPECT_EQ(decoded->idToken, "i");
  EXPECT_EQ(decoded->refreshToken, "r");
  // Only the access token is required. An optional field of the wrong type, here the number 7,
  // reads as absent and does not fail the reply.
  const auto bare = service::decodeTokenReply({{"access_token", "a"}, {"refresh_token", 7}});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->expiresIn, std::nullopt);
  EXPECT_EQ(bare->refreshToken, std::nullopt);
}

// The whole text must be a finite number, so "36x" and " 1" give no lifetime. Numbers are then
// held between 0 and 86400 seconds: "-5" becomes 0 and "1e300" becomes 86400.
TEST(TokenCallTest, LifetimeIsClampedDecimalText) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"3600", 3600.0},
      {"0.5", 0.5},
      {"-1", 0.0},
      {"", std::nullopt},
      {"36x", std::nullopt},
      {" 1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      // Clamped to what the clock holds and to no time in the past.
      {"9223372036854775807", 86400.0},
      {"1e300", 86400.0},
      {"-5", 0.0},
  };
  for (const auto& [text, seconds] : cases) {
    EXPECT_EQ(service::parseExpiresIn(text), seconds) << text;
  }
}

}  // namespace
