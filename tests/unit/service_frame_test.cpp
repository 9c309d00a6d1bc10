/*
 * Follows a request from its settings to the wire and its reply back to a result or an error code.
 * Tests of single functions build FrameSettings and ServiceRequest with two small helpers and
 * check the URL, headers, emulator host, user agent and reply sorting without a network. Tests
 * that send use BackendHarness, whose fake service plays queued replies and records what it
 * receives, so a reply is queued before the send and the record is read after it. Two codes recur
 * throughout: 17999 for an internal error, such as an unusable request or reply, and 17020 for a
 * network error.
 */
#include <gtest/gtest.h>

#include "platform/bridge/logger.h"
#include "service/backend.h"
#include "service/errors.h"
#include "tests/support/backend_harness.h"

namespace {

using service::Base;
using service::FrameSettings;
using service::Json;
using service::ServiceRequest;
using testing_support::BackendHarness;
using testing_support::ScriptedReply;

// Sets only what the minimal frame needs. Emulator, bundle identifier, languages and component
// values stay unset, so each test switches on just the parts it checks. The hyphen and underscore
// in the key must reach the URL unchanged.
FrameSettings baseSettings() {
  FrameSettings settings;
  settings.apiKey = "KEY-1_a";
  settings.appId = "1:123:ios:abc";
  settings.userAgent = "agent/1 model/2 hw/sim";
  return settings;
}

// The empty object as body makes this a POST; a test that wants a GET resets the body. The extra
// query goes in after the key as it stands, so it has to bring its own leading "&".
ServiceRequest request(std::string endpoint, Base base = Base::kV3, std::string extra = {}) {
  ServiceRequest r;
  r.endpoint = std::move(endpoint);
  r.base = base;
  r.body = platform::JSObject::object();
  r.extraQuery = std::move(extra);
  return r;
}

TEST(RequestUrlTest, BuildsTheThreeBasesAndTheirEmulatorForms) {
  struct Case {
    ServiceRequest request;
    std::optional<std::string> emulator;
    std::string url;
  };
  // With an emulator the scheme becomes http and the service's real host name becomes the first
  // part of the path, so one emulator address can tell the services apart. The secure token base
  // has a fixed path and takes an empty endpoint. An IPv6 emulator address is expected in brackets
  // already.
  const std::vector<Case> cases = {
      {request("verifyPassword"), std::nullopt,
       "https://www.googleapis.com/identitytoolkit/v3/relyingparty/verifyPassword?key=KEY-1_a"},
      {request("verifyPassword"), "10.0.2.2:9099",
       "http://10.0.2.2:9099/www.googleapis.com/identitytoolkit/v3/relyingparty/verifyPassword"
       "?key=KEY-1_a"},
      {request("accounts:revokeToken", Base::kV2), std::nullopt,
       "https://identitytoolkit.googleapis.com/v2/accounts:revokeToken?key=KEY-1_a"},
      {request("recaptchaConfig", Base::kV2, "&clientType=CLIENT_TYPE_IOS&version=X"), "[::1]:9099",
       "http://[::1]:9099/identitytoolkit.googleapis.com/v2/recaptchaConfig?key=KEY-1_a"
       "&clientType=CLIENT_TYPE_IOS&version=X"},
      {request("", Base::kSecureToken), std::nullopt,
       "https://securetoken.googleapis.com/v1/token?key=KEY-1_a"},
      {request("", Base::kSecureToken), "localhost:9099",
       "http://localhost:9099/securetoken.googleapis.com/v1/token?key=KEY-1_a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FrameSettings settings = baseSettings();
    settings.emulatorHostAndPort = c.emulator;
    // The result is an optional; an empty one equals no string, so a refused URL fails here as
    // well.
    EXPECT_EQ(service::requestUrl(settings, c.request), c.url);
  }
}

TEST(RequestUrlTest, RefusesPartsThatCannotFormAUrl) {
  // Such keys are refused, not escaped: "a&b=c" would add a query parameter, "a#b" would cut the
  // query short, and a line break would end the request line. An empty key is refused too.
  for (const std::string key : {"", "a&b=c", "a#b", "a b", "k/../x", "k\r\n"}) {
    SCOPED_TRACE(key);
    FrameSettings settings = baseSettings();
    settings.apiKey = key;
    EXPECT_FALSE(service::requestUrl(settings, request("verifyPassword")).has_value());
    // The same refusal has to come through the whole framing step as an internal error, not as a
    // request with a damaged URL.
    const auto framed = service::frameRequest(settings, request("verifyPassword"));
    ASSERT_FALSE(framed.ok());
    EXPECT_EQ(framed.error().code, 17999);
  }
  // A question mark in the endpoint would start the query too early.
  EXPECT_FALSE(service::requestUrl(baseSettings(), request("a?b")).has_value());
  // An empty endpoint is valid for the secure token base only; the helper's default base needs
  // one.
  EXPECT_FALSE(service::requestUrl(baseSettings(), request("")).has_value());
}

TEST(RequestBodyTest, ABodyThatCannotBeSerialisedIsAnInternalErrorAndNothingIsSent) {
  BackendHarness harness;
  ServiceRequest bad = request("verifyPassword");
  // The bytes FF and FE never occur in valid UTF-8, so this string cannot be written as JSON.
  bad.body = platform::JSObject{{"email", std::string("\xff\xfe")}};
  const auto outcome = harness.send(bad);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17999);
  ServiceRequest notObject = request("verifyPassword");
  // An array can be serialised, but a request body has to be an object.
  notObject.body = platform::JSObject::array();
  EXPECT_EQ(harness.send(notObject).error().code, 17999);
  // Both failures must come before any network traffic, so the fake has seen no request.
  EXPECT_EQ(harness.fake.requestCount(), 0u);
}

TEST(RequestHeadersTest, SetsEveryHeaderInOrderAndLeavesOutAbsentOnes) {
  FrameSettings settings = baseSettings();
  settings.bundleIdentifier = "dev.authshell.demo";
  settings.acceptLanguage = "en";
  settings.languageCode = "fr";
  settings.heartbeat = "beat";
  settings.appCheckToken = "check";
  // The first two rows and those for the app id and the user agent are also in the minimal list
  // below. The other five each come from an optional setting.
  const service::Headers all = {
      {"Content-Type", "application/json"},
      {"X-Client-Version", "iOS/FirebaseSDK/12.19.2/AuthShellCore"},
      {"X-Ios-Bundle-Identifier", "dev.authshell.demo"},
      {"X-Firebase-GMPID", "1:123:ios:abc"},
      {"Accept-Language", "en"},
      {"X-Firebase-Locale", "fr"},
      {"X-Firebase-Client", "beat"},
      {"X-Firebase-AppCheck", "check"},
      {"User-Agent", "agent/1 model/2 hw/sim"},
  };
  EXPECT_EQ(service::requestHeaders(settings), all);

  // No bundle identifier, no localizations, an empty language code, no components.
  const service::Headers minimal = {
      {"Content-Type", "application/json"},
      {"X-Client-Version", "iOS/FirebaseSDK/12.19.2/AuthShellCore"},
      {"X-Firebase-GMPID", "1:123:ios:abc"},
      {"User-Agent", "agent/1 model/2 hw/sim"},
  };
  // Starting again from the base settings drops the optional values set above.
  settings = baseSettings();
  // An empty language code counts as none, so no header with a blank value is expected.
  settings.languageCode = "";
  EXPECT_EQ(service::requestHeaders(settings), minimal);

  // A value that would end the header line is not sent.
  settings.languageCode = "fr\r\nX-Injected: 1";
  // The header is dropped as a whole. Cutting the value at the line break would leave a header
  // with "fr" and make the list differ from the minimal one.
  EXPECT_EQ(service::requestHeaders(settings), minimal);
}

TEST(EmulatorSettingTest, AcceptsHostNamesAndIpLiteralsOnly) {
  struct Case {
    std::string host;
    // A wide signed type lets -1 and 65536 reach the range check. In 16 bits, 65536 would already
    // have wrapped to 0.
    long long port;
    std::optional<std::string> stored;
  };
  // An IPv6 address is stored in brackets so that its colons cannot be mistaken for the one before
  // the port, and brackets already given are not doubled. "host:80" is refused because the port
  // comes separately, and "[host]" because brackets are for IPv6 addresses. Ports run from 1 to
  // 65535.
  const std::vector<Case> cases = {
      {"localhost", 9099, "localhost:9099"},
      {"10.0.2.2", 8080, "10.0.2.2:8080"},
      {"my-host.local", 1, "my-host.local:1"},
      {"::1", 9099, "[::1]:9099"},
      {"[::1]", 9099, "[::1]:9099"},
      {"fe80::1:2", 65535, "[fe80::1:2]:65535"},
      {"", 9099, std::nullopt},
      {"host/path", 9099, std::nullopt},
      {"host?q", 9099, std::nullopt},
      {"host#f", 9099, std::nullopt},
      {"user@host", 9099, std::nullopt},
      {"two words", 9099, std::nullopt},
      {"tab\there", 9099, std::nullopt},
      {"line\nbreak", 9099, std::nullopt},
      {"http://host", 9099, std::nullopt},
      {"host:80", 9099, std::nullopt},
      {"[host]", 9099, std::nullopt},
      {"..", 9099, std::nullopt},
      {"localhost", 0, std::nullopt},
      {"localhost", 65536, std::nullopt},
      {"localhost", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    // The port belongs in the trace because "localhost" occurs with several ports.
    SCOPED_TRACE(c.host + " " + std::to_string(c.port));
    const auto outcome = service::emulatorHostAndPort(c.host, c.port);
    EXPECT_EQ(outcome.valueIfAny(), c.stored);
    if (!c.stored) {
      ASSERT_FALSE(outcome.ok());
      // Here the flag is false, unlike in errors mapped from a service identifier.
      EXPECT_FALSE(outcome.error().fromClient);
      EXPECT_FALSE(outcome.error().message.empty());
    }
  }
}

TEST(UserAgentTest, FollowsTheCharacterRules) {
  service::AgentFacts facts;
  facts.bundleIdentifier = "dev.app (beta),x";
  facts.shortVersion = "1.2 <rc>";
  facts.buildVersion = "99";
  // Spaces and commas each become an underscore, while tabs, quotes, parentheses and angle
  // brackets vanish. The comma and the space after "Model" give two underscores, then the tab and
  // the quotes drop out: "Model__1x". In the same way "1.2 <rc>" becomes "1.2_rc".
  facts.deviceModel = "Model, 1\t\"x\"";
  facts.systemVersion = "6.1";
  // The short version wins over the build version, so 99 does not appear.
  EXPECT_EQ(service::standardAgentString(facts), "dev.app_beta_x/1.2_rc Model__1x/6.1 hw/sim");
  EXPECT_EQ(service::userAgent(facts),
            "AuthShellAuthClient/12.19.2 dev.app_beta_x/1.2_rc Model__1x/6.1 hw/sim");

  // Without a bundle identifier the process name stands in, marked with "proc_". The empty short
  // version then lets the build version 99 take its place.
  facts.bundleIdentifier.reset();
  facts.processName = "app";
  facts.shortVersion = "";
  EXPECT_EQ(service::standardAgentString(facts), "proc_app/99 Model__1x/6.1 hw/sim");
  // With both versions empty the slash goes too, leaving "proc_app" alone.
  facts.buildVersion = "";
  EXPECT_EQ(service::standardAgentString(facts), "proc_app Model__1x/6.1 hw/sim");
}

TEST(ReplySortingTest, SortsRepliesIntoResultsServiceErrorsAndTransportErrors) {
  // Data and error are set independently. Both together are an HTTP error status with a body, data
  // alone is a normal reply, and an error alone means that no reply came.
  struct Case {
    std::string name;
    std::optional<std::string> data;
    std::optional<std::string> error;
    int code;  // 0: success
  };
  const std::string http400 = "HTTP status 400";
  // Only an error without data counts as a network failure. An empty body is still data, so it
  // gives 17999 and not 17020, as does a response with neither part. A body that is valid JSON but
  // no object is also an internal error.
  const std::vector<Case> cases = {
      {"known message", R"({"error":{"code":400,"message":"EMAIL_NOT_FOUND"}})", http400, 17011},
      {"unknown message", R"({"error":{"message":"NEW_THING"}})", http400, 17999},
      {"message not a string", R"({"error":{"message":7}})", http400, 17999},
      {"no error object", R"({"kind":"x"})", http400, 17999},
      {"error not an object", R"({"error":"EMAIL_NOT_FOUND"})", http400, 17999},
      {"not JSON", "<html>oops</html>", http400, 17999},
      {"not JSON without error", "oops", std::nullopt, 17999},
      {"empty body", "", std::nullopt, 17999},
      {"a JSON array", "[1,2]", std::nullopt, 17999},
      {"a JSON string", "\"x\"", std::nullopt, 17999},
      {"transport failure", std::nullopt, "Connection refused", 17020},
      {"neither", std::nullopt, std::nullopt, 17999},
      {"success", R"({"idToken":"t"})", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service::HttpResponse response;
    response.data = c.data;
    response.error = c.error;
    const auto sorted = service::sortReply(response, false);
    if (c.code == 0) {
      ASSERT_TRUE(sorted.ok());
      continue;
    }
    ASSERT_FALSE(sorted.ok());
    EXPECT_EQ(sorted.error().code, c.code);
    // No identifier in the table brings a detail, so the default text of the code is expected
    // throughout.
    EXPECT_EQ(sorted.error().message,
              service::defaultMessage(static_cast<service::AuthErrorCode>(c.code)));
  }
}

TEST(ReplySortingTest, KeepsTheUnusableReplyWithTheInternalError) {
  service::HttpResponse response;
  response.data = R"({"error":{"message":"MISSING_RECAPTCHA_TOKEN"}})";
  response.error = "HTTP status 400";
  const auto sorted = service::sortReply(response, false);
  ASSERT_FALSE(sorted.ok());
  // The stored value is the inner "error" object, not the whole body, which is why "message" is
  // found directly in it.
  EXPECT_EQ(sorted.error().userInfo[service::kParsedReplyKey]["message"],
            "MISSING_RECAPTCHA_TOKEN");
}

TEST(ReplyChecksTest, AppliesTheAssertionSecondFactorAndPhoneChecks) {
  struct Case {
    std::string name;
    Json reply;
    service::ReplyChecks checks;
    int code;  // 0: passes
  };
  // Each of the three settings turns on a single check, so a row shows that check's effect alone.
  service::ReplyChecks assertion;
  assertion.assertionErrorMessage = true;
  service::ReplyChecks signIn;
  signIn.secondFactor = true;
  service::ReplyChecks phone;
  phone.phoneNumberInUse = true;
  // An error message in an assertion reply counts only if it maps to a known code; "WHATEVER"
  // passes, and with the check off even a known one does. A second factor is demanded only when
  // the list has an entry and no idToken came with it. The phone check needs a temporary proof
  // that is not empty.
  const std::vector<Case> cases = {
      {"assertion error message",
       {{"errorMessage", "INVALID_IDP_RESPONSE : bad"}},
       assertion,
       17004},
      {"assertion unknown message", {{"errorMessage", "WHATEVER"}}, assertion, 0},
      {"error message not checked", {{"errorMessage", "INVALID_IDP_RESPONSE"}}, {}, 0},
      {"second factor",
       {{"mfaInfo", {{{"mfaEnrollmentId", "e"}}}}, {"mfaPendingCredential", "p"}},
       signIn,
       17078},
      {"second factor with token",
       {{"idToken", "t"}, {"mfaInfo", {{{"mfaEnrollmentId", "e"}}}}},
       signIn,
       0},
      {"empty mfa list", {{"mfaInfo", Json::array()}}, signIn, 0},
      {"phone in use", {{"phoneNumber", "+1555"}, {"temporaryProof", "p"}}, phone, 17025},
      {"phone without proof", {{"phoneNumber", "+1555"}, {"temporaryProof", ""}}, phone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = service::checkReply(c.reply, c.checks);
    if (c.code == 0) {
      EXPECT_FALSE(error.has_value());
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->code, c.code);
    }
  }
  // Index 3 is the "second factor" row, counted from zero; a row inserted before it would shift
  // the index.
  const auto mfa = service::checkReply(cases[3].reply, signIn);
  EXPECT_EQ(mfa->userInfo[service::kMfaPendingCredentialKey], "p");
}

// --- On the wire, through the real transport -------------------------------------------------

TEST(FrameWireTest, SendsTheFrameAndTheBodyAsRecorded) {
  BackendHarness harness;
  harness.settings.bundleIdentifier = "dev.authshell.demo";
  harness.settings.acceptLanguage = "de";
  harness.settings.languageCode = "fr";
  harness.fake.enqueue(ScriptedReply::json({{"ok", true}}));
  ServiceRequest post = request("verifyPassword");
  post.body = platform::JSObject{{"email", "a@b.c"}, {"returnSecureToken", true}};
  const auto outcome = harness.send(post);
  // The text after the assertion is evaluated only on failure, so error() is not called on a
  // successful outcome.
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ((*outcome)["ok"], true);

  const auto recorded = harness.fake.requests();
  // Guards the index below and shows that one send made exactly one request.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "POST");
  // The harness reaches its fake by way of the emulator setting, so the target begins with the
  // real service's host name.
  EXPECT_EQ(recorded[0].target,
            "/www.googleapis.com/identitytoolkit/v3/relyingparty/verifyPassword?key=test-key");
  EXPECT_EQ(recorded[0].body, R"({"email":"a@b.c","returnSecureToken":true})");
  // Host and Content-Length are not among the headers that requestHeaders builds. The two
  // component headers are missing because this harness was given no components.
  const std::vector<std::string> names = {"Host",
                                          "Content-Type",
                                          "X-Client-Version",
                                          "X-Ios-Bundle-Identifier",
                                          "X-Firebase-GMPID",
                                          "Accept-Language",
                                          "X-Firebase-Locale",
                                          "User-Agent",
                                          "Content-Length"};
  EXPECT_EQ(recorded[0].headerNames(), names);
  EXPECT_EQ(recorded[0].header("X-Firebase-Locale"), "fr");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
}

TEST(FrameWireTest, SendsGetWithoutABodyButWithTheContentType) {
  BackendHarness harness;
  harness.fake.enqueue(ScriptedReply::json({{"recaptchaKey", "k"}}));
  ServiceRequest get = request("recaptchaConfig", Base::kV2, "&clientType=CLIENT_TYPE_IOS");
  // The missing body, not an empty one, is what selects GET.
  get.body.reset();
  ASSERT_TRUE(harness.send(get).ok());
  const auto recorded = harness.fake.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "GET");
  EXPECT_EQ(recorded[0].body, "");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(recorded[0].header("Content-Length").has_value());
}

TEST(FrameWireTest, SortsServiceAndTransportFailures) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    int code;
  };
  // A status of 200 does not save the array reply: the body must be an object. The dropped
  // connection yields no reply at all, hence 17020.
  const std::vector<Case> cases = {
      {"known message", ScriptedReply::serviceError("EMAIL_NOT_FOUND"), 17011},
      {"unknown message", ScriptedReply::serviceError("SOMETHING_NEW"), 17999},
      {"no error object", ScriptedReply::json({{"kind", "x"}}, 400), 17999},
      {"not JSON", ScriptedReply{400, "<html/>", {}, false}, 17999},
      {"array", ScriptedReply{200, "[]", {}, false}, 17999},
      {"dropped connection", ScriptedReply::dropped(), 17020},
  };
  // One harness serves all rows, so each send must use up exactly the reply queued just before it,
  // and a failed exchange must not spoil the next.
  BackendHarness harness;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness.fake.enqueue(c.reply);
    const auto outcome = harness.send(request("verifyPassword"));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, c.code);
  }
}

TEST(FrameWireTest, ATimeOutIsANetworkError) {
  BackendHarness harness(std::chrono::milliseconds(200));
  // The reply is held back for 30 seconds against a client limit of 200 milliseconds, so the limit
  // is what ends the call.
  harness.fake.enqueue({200, "{}", std::chrono::seconds(30), false});
  const auto outcome = harness.send(request("verifyPassword"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17020);
  EXPECT_EQ(outcome.error().message,
            "Network error (such as timeout, interrupted connection or unreachable host) has "
            "occurred.");
}

TEST(FrameWireTest, AnUnreachableServiceIsANetworkError) {
  BackendHarness harness;
  // A port that was free a moment ago: nothing listens there.
  unsigned short port = 0;
  {
    // The inner block destroys this service before the request is sent; only its port number
    // survives.
    testing_support::FakeService closed;
    port = closed.port();
  }
  // Replaces the harness's own address, so its fake service is not contacted here.
  harness.settings.emulatorHostAndPort = "127.0.0.1:" + std::to_string(port);
  const auto outcome = harness.send(request("verifyPassword"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, 17020);
}

// Answers at once, inside the call, so the send needs no waiting for this component.
class ScriptedHeartbeat : public service::HeartbeatSource {
 public:
  void headerValue(std::function<void(std::optional<std::string>)> done) override {
    done("heartbeat-1");
  }
};

// Hands back a prepared result at once and notes whether a fresh token was demanded.
class ScriptedAppCheck : public service::AppCheckSource {
 public:
  explicit ScriptedAppCheck(service::AppCheckResult result) : result_(std::move(result)) {}
  void token(bool forceRefresh, std::function<void(service::AppCheckResult)> done) override {
    forced = forceRefresh;
    done(result_);
  }
  // Starts as true so that finding it false later proves that token() was really called, and
  // called without forcing a refresh.
  bool forced = true;

 private:
  service::AppCheckResult result_;
};

TEST(FrameWireTest, ComponentsSupplyTheirHeadersAndAPlaceholderIsSentWithAWarning) {
  struct Case {
    service::AppCheckResult result;
    std::optional<std::string> header;
    bool warned;
  };
  // A token together with an error is a placeholder: it is still sent, but with a warning. An
  // error without a token leaves the header out and does not log the placeholder warning, and the
  // request goes out all the same.
  const std::vector<Case> cases = {
      {{"token-1", std::nullopt}, "token-1", false},
      {{"placeholder", "no attestation"}, "placeholder", true},
      {{std::nullopt, "failed"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Opened anew for each row and before the send, so that it catches this row's warning and none
    // from an earlier row.
    platform::LogCapture log;
    // Kept in a variable of its own, because the test reads its flag after the harness has used
    // it.
    auto appCheck = std::make_shared<ScriptedAppCheck>(c.result);
    BackendHarness harness(std::chrono::seconds(10),
                           {std::make_shared<ScriptedHeartbeat>(), appCheck});
    harness.fake.enqueue(ScriptedReply::json(Json::object()));
    ASSERT_TRUE(harness.send(request("verifyPassword")).ok());
    const auto recorded = harness.fake.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].header("X-Firebase-Client"), "heartbeat-1");
    // Both sides are optionals: an empty one demands that the header is absent, not blank.
    EXPECT_EQ(recorded[0].header("X-Firebase-AppCheck"), c.header);
    EXPECT_FALSE(appCheck->forced);
    // Compared with the flag, so the rows without a placeholder also check that this warning does
    // not appear.
    EXPECT_EQ(log.contains("[I-AUT000018] Error getting App Check token; using placeholder token "
                           "instead. Error: no attestation"),
              c.warned);
  }
}

}  // namespace
