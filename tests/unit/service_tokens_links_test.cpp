// ID-token decoding and the reading of sign-in links.
#include <gtest/gtest.h>

#include "service/email_link.h"
#include "service/token/id_token.h"
#include "tests/support/base64url.h"

namespace {

using service::Json;
using testing_support::base64UrlEncode;

std::string token(const std::string& payload) { return "h." + base64UrlEncode(payload) + ".s"; }

const Json kClaims = {{"exp", 1800000000},
                      {"auth_time", 1700000000},
                      {"iat", 1700000100},
                      {"firebase", {{"sign_in_provider", "password"}}},
                      {"role", "admin"}};

TEST(IdTokenTest, DecodesClaimsTimesAndProvider) {
  const auto decoded = service::decodeIdToken(token(kClaims.dump()));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->expirationDate, 1800000000);
  EXPECT_EQ(decoded->authDate, 1700000000);
  EXPECT_EQ(decoded->issuedAtDate, 1700000100);
  EXPECT_EQ(decoded->signInProvider, "password");
  EXPECT_EQ(decoded->signInSecondFactor, "");
  EXPECT_EQ(decoded->claims, kClaims);
}

TEST(IdTokenTest, PadsPayloadsWhoseLengthLeavesARemainder) {
  // Payload lengths whose Base64 form leaves remainders 0, 2 and 3.
  for (const std::string padding : {"", "x", "xy"}) {
    Json claims = kClaims;
    claims["pad"] = padding;
    const std::string text = claims.dump();
    SCOPED_TRACE(base64UrlEncode(text).size() % 4);
    const auto decoded = service::decodeIdToken(token(text));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->claims["pad"], padding);
  }
}

TEST(IdTokenTest, RefusesMalformedTokensWith18000) {
  Json noProvider = kClaims;
  noProvider["firebase"].erase("sign_in_provider");
  Json stringExpiry = kClaims;
  stringExpiry["exp"] = "1800000000";
  Json secondFactorNotText = kClaims;
  secondFactorNotText["firebase"]["sign_in_second_factor"] = 3;
  const std::vector<std::string> malformed = {
      "",
      "one.two",
      "a.b.c.d",
      token("not json"),
      token(noProvider.dump()),
      token(stringExpiry.dump()),
      token(secondFactorNotText.dump()),
      token("[1,2]"),  // not an object: no claims, so no required members
      "h.A.s",         // one Base64 symbol cannot form a byte
  };
  for (const auto& text : malformed) {
    SCOPED_TRACE(text);
    const auto decoded = service::decodeIdToken(text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().code, 18000);
    EXPECT_EQ(decoded.error().userInfo["token"], text);
  }
  Json withFactor = kClaims;
  withFactor["firebase"]["sign_in_second_factor"] = "phone";
  EXPECT_EQ(service::decodeIdToken(token(withFactor.dump()))->signInSecondFactor, "phone");
}

TEST(EmailLinkTest, TellsSignInLinks) {
  struct Case {
    std::string link;
    bool isSignIn;
  };
  const std::vector<Case> cases = {
      {"https://app.example.com/__/auth/action?mode=signIn&oobCode=abc&apiKey=k", true},
      {"https://app.example.com/?mode=resetPassword&oobCode=abc", false},
      {"https://app.example.com/?mode=signIn", false},
      {"https://app.example.com/?oobCode=abc", false},
      {"", false},
      {"not a url", false},
      {"https://app.example.com/no-query", false},
      // Escapes resolve before the split: an encoded "&" splits the value.
      {"https://app.example.com/?mode=signIn%26oobCode%3Dabc", true},
      {"https://app.example.com/?mode%3DsignIn&oobCode=a%253Db", true},
      // A link whose own query yields nothing is read once more as a nested link.
      {"https://app.example.com/?https://inner.example.com/?mode=signIn", false},
      // A query that holds a NUL or is not UTF-8 once decoded gives no parameters.
      {"https://app.example.com/?mode=signIn&oobCode=%00", false},
      {"https://app.example.com/?mode=signIn&oobCode=%FF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(service::isSignInWithEmailLink(c.link), c.isSignIn);
  }
  EXPECT_EQ(service::oobCodeOfLink("https://a.example.com/?mode=signIn&oobCode=a%253Db"), "a=b");
  EXPECT_EQ(service::linkQueryParameters("https://a.example.com/?x=1&x=2&y")["x"], "2");
}

TEST(EmailLinkTest, ReadsALinkNestedInTheQueryWhenTheOwnQueryYieldsNothing) {
  // The outer query decodes to a link whose own query is still escaped: no "=" at the first
  // reading, the parameters at the second.
  const std::string nested =
      "https://links.example.com/?https://app.example.com/%3Fmode%253DsignIn%2526oobCode%253Dc1";
  EXPECT_TRUE(service::linkQueryParameters(nested).empty());
  EXPECT_TRUE(service::isSignInWithEmailLink(nested));
  EXPECT_EQ(service::oobCodeOfLink(nested), "c1");
}

}  // namespace
