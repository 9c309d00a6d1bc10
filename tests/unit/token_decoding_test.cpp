// ID-token decoding: the three parts, the URL-safe alphabet and its padding, characters outside
// the alphabet, JSON fragments, and the required claims.
#include <gtest/gtest.h>

#include "service/token/id_token.h"
#include "service/token/token_errors.h"
#include "tests/support/token_fakes.h"

namespace {

using platform::Json;
using service::decodeBase64SkippingUnknown;
using service::decodeIdToken;
using service::standardBase64FromUrlSafe;
using testing_support::base64UrlEncode;
using testing_support::makeIdToken;

// The baseline payload: each case below uses it whole or changes one thing in it. It mixes an
// integer "exp" with a fractional "iat", and "admin" and "roles" stand for claims that get no
// field of their own and must still reach the claims map.
const Json kClaims = {{"exp", 1800003600},   {"auth_time", 1800000000},
                      {"iat", 1800000100.5}, {"firebase", {{"sign_in_provider", "password"}}},
                      {"admin", true},       {"roles", {"a", "b"}}};

// Header and signature stay fixed, so when a token built here is refused, the payload part is the
// cause.
std::string tokenWithPayloadPart(const std::string& part) {
  return "eyJhbGciOiJub25lIn0." + part + ".sig";
}

// Each refusal has the same shape, whichever step of the decoding failed: one code, one message,
// and the whole token under the malformed-token key. The ASSERT keeps error() from being read on a
// success, but it leaves only this helper, so the calling test goes on.
void expectMalformed(const std::string& token) {
  const auto result = decodeIdToken(token);
  ASSERT_FALSE(result.ok()) << token;
  EXPECT_EQ(result.error().code, 18000);
  EXPECT_EQ(result.error().message,
            "Failed to parse JWT. Check the userInfo dictionary for the full token.");
  EXPECT_EQ(result.error().userInfo.value(service::kMalformedTokenKey, ""), token);
}

// Four characters carry three bytes, so padding must fill the last group up to four. "YWJjZA" has
// 6 characters, 6 % 4 = 2, and needs two "="; "YWJjZGU" has 7, remainder 3, and needs one.
TEST(TokenDecodingTest, PadsByTheRemainderOfTheLength) {
  struct Case {
    std::string part;
    std::string padded;
  };
  const Case cases[] = {
      {"YWJj", "YWJj"},         // remainder 0: nothing added
      {"YWJjZA", "YWJjZA=="},   // remainder 2: two
      {"YWJjZGU", "YWJjZGU="},  // remainder 3: one
      {"a-b_", "a+b/"},         // URL-safe letters become the standard ones
  };
  for (const auto& c : cases) EXPECT_EQ(standardBase64FromUrlSafe(c.part), c.padded) << c.part;
  EXPECT_EQ(decodeBase64SkippingUnknown("YWJjZA=="), "abcd");
  EXPECT_EQ(decodeBase64SkippingUnknown("YWJjZGU="), "abcde");
}

TEST(TokenDecodingTest, DecodesPayloadsOfEveryLengthRemainder) {
  // Payloads whose encodings leave remainder 0, 2 and 3 (the JSON grows by one blank each time).
  for (const std::string pad : {"", " ", "  "}) {
    // Blanks after the closing brace are legal JSON whitespace, so the claims stay equal while the
    // encoded length moves. Three successive byte lengths cover each remainder by three, and so
    // each possible length of the last group.
    const std::string json = kClaims.dump() + pad;
    const std::string part = base64UrlEncode(json);
    const auto result = decodeIdToken(tokenWithPayloadPart(part));
    ASSERT_TRUE(result.ok()) << "remainder " << part.size() % 4;
    EXPECT_EQ(result->expirationDate, 1800003600);
    EXPECT_EQ(result->authDate, 1800000000);
    EXPECT_EQ(result->issuedAtDate, 1800000100.5);
    EXPECT_EQ(result->signInProvider, "password");
    // A token without a second factor still decodes; the field is then an empty string.
    EXPECT_EQ(result->signInSecondFactor, "");
    EXPECT_EQ(result->claims, kClaims);
    EXPECT_EQ(result->token, tokenWithPayloadPart(part));
  }
}

TEST(TokenDecodingTest, ReadsTheUrlSafeAlphabetAndSkipsUnknownCharacters) {
  // "?>?" encodes to "Pz4_" in the URL-safe alphabet: the "_" must be read as "/".
  const Json claims = {
      {"exp", 1},
      {"auth_time", 2},
      {"iat", 3},
      {"firebase", {{"sign_in_provider", "custom"}, {"sign_in_second_factor", "phone"}}},
      {"note", "?>?~~~"}};
  const std::string part = base64UrlEncode(claims.dump());
  // Guards the premise: which characters the encoding holds depends on where the note falls within
  // the three-byte groups. Without a "-" or "_" the test would pass on the standard alphabet
  // alone.
  ASSERT_NE(part.find_first_of("-_"), std::string::npos);
  std::string noisy = part;
  // The JSON is 120 bytes, so its encoding has 160 characters. The three strays make 163, and
  // padding by that raw length adds one "=" after groups that are already complete, which the
  // decoder has to tolerate.
  noisy.insert(8, "*\n!");  // outside the alphabet, skipped (the length now leaves a remainder)
  for (const auto& p : {part, noisy}) {
    const auto result = decodeIdToken(tokenWithPayloadPart(p));
    ASSERT_TRUE(result.ok()) << p;
    EXPECT_EQ(result->claims["note"], "?>?~~~");
    EXPECT_EQ(result->signInSecondFactor, "phone");
  }
}

TEST(TokenDecodingTest, RefusesWhatIsNotBase64) {
  EXPECT_EQ(decodeBase64SkippingUnknown("YWJjZ"), std::nullopt);  // a lone last character
  EXPECT_EQ(decodeBase64SkippingUnknown("YW=Jj"), std::nullopt);  // data after the padding
  EXPECT_EQ(decodeBase64SkippingUnknown("YQ==="), std::nullopt);  // three padding characters
  // Empty input is a successful decode of no bytes, distinct from the nullopt of a refusal.
  EXPECT_EQ(decodeBase64SkippingUnknown(""), "");
  std::string whole;  // an encoding without remainder: three blanks at most make one
  // The empty() test forces the first pass; after that, blanks are added until the byte count
  // divides by three and the encoding ends on a full group.
  for (std::string pad; whole.empty() || whole.size() % 4 != 0; pad += ' ') {
    whole = base64UrlEncode(kClaims.dump() + pad);
  }
  // One extra character carries six bits, less than a byte, so no amount of padding completes it.
  expectMalformed(tokenWithPayloadPart(whole + "A"));  // remainder 1 cannot be padded
}

TEST(TokenDecodingTest, NeedsExactlyThreeParts) {
  const std::string good = makeIdToken(kClaims);
  // Shows that the base token decodes, so the refusals of its longer and shorter forms come from
  // the number of parts. The last entry, "..", does have three parts, but they are empty and it is
  // refused as well.
  ASSERT_TRUE(decodeIdToken(good).ok());
  for (const std::string& token :
       {std::string(), std::string("abc"), std::string("a.b"), good + ".more",
        good.substr(0, good.rfind('.')), std::string("..")}) {
    expectMalformed(token);
  }
}

TEST(TokenDecodingTest, AcceptsJsonFragmentsButNeedsTheRequiredClaims) {
  // A fragment parses, but leaves an empty claims map, so the required claims are missing.
  for (const char* fragment : {"42", "\"text\"", "[1,2]", "null"}) {
    expectMalformed(tokenWithPayloadPart(base64UrlEncode(fragment)));
  }
  expectMalformed(tokenWithPayloadPart(base64UrlEncode("{\"exp\":")));   // not JSON
  // 0xff and 0xfe occur nowhere in valid UTF-8. The base64 step can return these bytes, so the
  // refusal has to come after it.
  expectMalformed(tokenWithPayloadPart(base64UrlEncode("\xff\xfe{}")));  // not text
}

TEST(TokenDecodingTest, EachRequiredClaimMustBeThereWithItsType) {
  struct Case {
    const char* what;
    Json claims;
    bool decodes;
  };
  // Each case changes its own copy of kClaims, so the cases stay independent and differ from a
  // good payload in a single point.
  auto with = [](const std::function<void(Json&)>& change) {
    Json claims = kClaims;
    change(claims);
    return claims;
  };
  const Case cases[] = {
      {"no exp", with([](Json& c) { c.erase("exp"); }), false},
      {"exp as text", with([](Json& c) { c["exp"] = "1800003600"; }), false},
      {"no auth_time", with([](Json& c) { c.erase("auth_time"); }), false},
      {"iat as boolean", with([](Json& c) { c["iat"] = true; }), false},
      {"no firebase", with([](Json& c) { c.erase("firebase"); }), false},
      {"firebase as text", with([](Json& c) { c["firebase"] = "password"; }), false},
      {"no sign_in_provider", with([](Json& c) { c["firebase"] = Json::object(); }), false},
      {"sign_in_provider as number", with([](Json& c) { c["firebase"]["sign_in_provider"] = 1; }),
       false},
      {"second factor as number", with([](Json& c) { c["firebase"]["sign_in_second_factor"] = 1; }),
       false},
      {"second factor null",
       with([](Json& c) { c["firebase"]["sign_in_second_factor"] = nullptr; }), true},
      {"integer and fractional times", with([](Json& c) { c["exp"] = 1.25; }), true},
  };
  for (const auto& c : cases) {
    const std::string token = makeIdToken(c.claims);
    // The second factor is the one optional claim here: null counts as absent and decodes to an
    // empty string, while a number in its place fails the whole token.
    if (c.decodes) {
      const auto result = decodeIdToken(token);
      ASSERT_TRUE(result.ok()) << c.what;
      EXPECT_EQ(result->signInSecondFactor, "") << c.what;
    } else {
      SCOPED_TRACE(c.what);
      expectMalformed(token);
    }
  }
}

}  // namespace
