// The hosted web sign-in flow of the client: the handler URL and its query items, the auth domain
// rules, the callback's matching and parsing, and the flow through a scripted in-app browser (one
// page at a time, the person closing it, the credential that comes back).
#include <gtest/gtest.h>

#include "platform/ui/open_url_interception.h"
#include "service/calls.h"
#include "service/errors.h"
#include "service/hosted_flow/callback_url.h"
#include "service/hosted_flow/flow_identifiers.h"
#include "service/hosted_flow/handler_url.h"
#include "service/hosted_flow/query_items.h"
#include "tests/support/auth_harness.h"
#include "tests/support/backend_harness.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_in_app_browser.h"

namespace {

using service::AuthCredential;
using service::Error;
using service::Json;
using service::OAuthProvider;
using service::Outcome;
using testing_support::ScratchFolder;
using testing_support::ScriptedInAppBrowsers;

// The callback scheme an OAuthProvider takes from the test options when no client ID scheme
// applies. The flow tests register it with the client, and the callback tests put it in front of
// their URLs.
const std::string kScheme = "app-1-1234567890-ios-abcdef0123";

// A missing reason reads as empty text, so a comparison fails with a readable message when the key
// is absent.
std::string errorReason(const Error& error) {
  return error.userInfo.value(service::kFailureReasonKey, "");
}

// --- The handler URL ---------------------------------------------------------------------------

TEST(HostedHandlerUrlTest, BuildsEveryItemInItsOrder) {
  // These facts are shared by the cases below. Tenant, language, emulator and App Check are left
  // unset, so a case that expects one of them has to set it itself.
  service::HandlerUrlFacts base;
  base.authDomain = "demo.firebaseapp.com";
  base.apiKey = "key";
  base.bundleIdentifier = "dev.app";
  base.hashedSessionId = "abc123";
  base.userAgent = "Client/1 dev.app/1.0 x86_64/6.1 hw/sim";
  base.eventId = "EVENTIDXYZ";
  base.clientId = "123-abc.apps.example.com";
  base.appId = "1:2:ios:ff";

  struct Case {
    const char* name;
    OAuthProvider provider;
    // May be empty: a case built with nullptr runs on the unchanged base facts.
    std::function<void(service::HandlerUrlFacts&)> change;
    std::string expected;
  };
  OAuthProvider microsoft;
  microsoft.providerId = "microsoft.com";
  OAuthProvider everything = microsoft;
  // With the client ID scheme the URL names the app by clientId; the other cases expect appId in
  // the same place. Both facts are in the base, so the flag alone decides.
  everything.usingClientIdScheme = true;
  everything.scopes = std::vector<std::string>{"mail.read", "openid"};
  everything.customParameters = std::map<std::string, std::string>{{"prompt", "a+b c"}};
  OAuthProvider emptyScopes = microsoft;
  // A list that is present but empty differs from an unset one in the type, yet the expected URL
  // has no scopes item at all, rather than "scopes=".
  emptyScopes.scopes = std::vector<std::string>{};
  // The items that do not depend on the provider. In the user agent a blank becomes %20 and a
  // slash %2F, so "Client/1 dev.app/1.0" starts as "Client%2F1%20dev.app%2F1.0". The case without
  // a bundle cannot use this text, as its ibi is blank.
  const std::string common =
      "?apiKey=key&authType=signInWithRedirect&ibi=dev.app&sessionId=abc123"
      "&v=Client%2F1%20dev.app%2F1.0%20x86_64%2F6.1%20hw%2Fsim&eventId=EVENTIDXYZ";
  const std::vector<Case> cases = {
      {"app ID scheme", microsoft, nullptr,
       "https://demo.firebaseapp.com/__/auth/handler" + common +
           "&providerId=microsoft.com&appId=1%3A2%3Aios%3Aff"},
      {"client ID scheme, tenant, scopes, parameters with '+', language", everything,
       [](auto& f) {
         f.tenantId = "tenant-1";
         f.languageCode = "de";
       },
       "https://demo.firebaseapp.com/__/auth/handler" + common +
           "&providerId=microsoft.com&clientId=123-abc.apps.example.com&tid=tenant-1"
           "&scopes=mail.read%2Copenid"
           "&customParameters=%7B%22prompt%22%3A%22a%2Bb%20c%22%7D&hl=de"},
      {"empty scopes, no bundle, empty language", emptyScopes,
       [](auto& f) {
         // Without a bundle identifier the ibi item stays, with nothing after its "=". An empty
         // language behaves differently and drops the whole hl item.
         f.bundleIdentifier.reset();
         f.languageCode = "";
       },
       "https://demo.firebaseapp.com/__/auth/handler?apiKey=key&authType=signInWithRedirect&ibi="
       "&sessionId=abc123&v=Client%2F1%20dev.app%2F1.0%20x86_64%2F6.1%20hw%2Fsim"
       "&eventId=EVENTIDXYZ&providerId=microsoft.com&appId=1%3A2%3Aios%3Aff"},
      {"emulator and App Check", microsoft,
       [](auto& f) {
         // The emulator switches the URL to plain http and to the path /emulator/auth/handler,
         // with the port kept in the domain. The App Check token goes behind "#", so it is a
         // fragment and not one of the query items.
         f.emulator = true;
         f.authDomain = "127.0.0.1:9099";
         f.appCheckToken = "app.check.token";
       },
       "http://127.0.0.1:9099/emulator/auth/handler" + common +
           "&providerId=microsoft.com&appId=1%3A2%3Aios%3Aff#fac=app.check.token"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one case's change does not leak into the next.
    auto facts = base;
    if (c.change) c.change(facts);
    const auto url = service::signInHandlerUrl(c.provider, facts);
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(*url, c.expected) << c.name;
    // What the page reads back is what was asked for: "+" stays a "+".
    const auto query = service::parseQuery(service::queryOfUrl(*url).value());
    if (c.provider.customParameters && !c.provider.customParameters->empty()) {
      // The plus is sent as %2B and the blank as %20. parseQuery reads a bare "+" as a blank, so
      // an unescaped plus would come back here as "a b c".
      EXPECT_EQ(query.at("customParameters"), R"({"prompt":"a+b c"})") << c.name;
    }
  }
}

TEST(HostedHandlerUrlTest, CustomParametersThatAreNotTextEndWithTheInternalError) {
  OAuthProvider provider;
  provider.providerId = "github.com";
  // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, so this map cannot be written as the
  // JSON that the customParameters item carries. The builder has to return an error instead of
  // throwing or sending a damaged value.
  provider.customParameters = std::map<std::string, std::string>{{"bad", "\xff\xfe"}};
  const auto url = service::signInHandlerUrl(provider, {});
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().code, 17999);
}

TEST(HostedQueryTest, ParsesFirstOccurrenceBlanksAndBrokenEscapes) {
  // One string holds every odd form: a repeated name, an empty piece between two "&", a "+" beside
  // an escaped plus, a name without "=", and broken escapes in a value and in a name.
  const auto query = service::parseQuery("a=1&&a=2&b=x+y%2Bz&c&d=%zz&%=v&e=%41%42");
  EXPECT_EQ(query.at("a"), "1");
  EXPECT_EQ(query.at("b"), "x y+z");
  EXPECT_EQ(query.at("c"), "");
  EXPECT_EQ(query.at("d"), "");  // a value that does not decode is empty
  EXPECT_EQ(query.at(""), "v");  // so is a name
  EXPECT_EQ(query.at("e"), "AB");
  // The names are a, b, c, d, the empty one and e. The second "a" adds nothing. Were the piece
  // between "&&" taken as an item, it would claim the empty name first and "v" would be lost.
  EXPECT_EQ(query.size(), 6u);
}

TEST(HostedFlowIdentifiersTest, DrawsUppercaseLettersAndHashesTheSession) {
  const auto ids = service::drawFlowIdentifiers();
  ASSERT_TRUE(ids);
  for (const auto& id : {ids->eventId, ids->sessionId}) {
    EXPECT_EQ(id.size(), 10u);
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  }
  // Both are ten letters long, so with fair draws they agree by chance about once in 26^10, or
  // 1.4e14, runs. Equal values would mean one draw was used twice.
  EXPECT_NE(ids->eventId, ids->sessionId);
  // A fixed input pins both the digest and its spelling, 64 lowercase hex digits. The page gets
  // the session ID in this form, while the credential keeps the plain one.
  EXPECT_EQ(service::hashedSessionId("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// --- The auth domain ---------------------------------------------------------------------------

TEST(HostedAuthDomainTest, FollowsTheCustomDomainAndTheSuffixes) {
  // The order counts. Each suffix is tried against the whole list before the next one, so
  // "demo.firebaseapp.com" wins although "x.web.app" stands earlier in the reply.
  const std::vector<std::string> suffixes = {"firebaseapp.com", "web.app"};
  // The bare ".firebaseapp.com" comes before the demo domain on purpose: it ends with the suffix
  // but has no name in front, and must be passed over.
  const Json domains = {
      {"projectId", "p"},
      {"authorizedDomains",
       {"localhost", "x.web.app", ".firebaseapp.com", "demo.firebaseapp.com", "auth.example.com"}}};
  struct Case {
    std::optional<std::string> custom;
    Json reply;
    std::optional<std::string> domain;
    // Zero stands for success; otherwise it is the expected error code, and `domain` is empty.
    int code;
  };
  const std::vector<Case> cases = {
      {std::nullopt, domains, "demo.firebaseapp.com", 0},  // the first suffix first
      {std::nullopt, {{"authorizedDomains", {"localhost", "x.web.app"}}}, "x.web.app", 0},
      {std::nullopt,
       {{"authorizedDomains", {"localhost", "a.firebaseapp.com2"}}},
       std::nullopt,
       17999},
      {std::nullopt, {{"projectId", "p"}}, std::nullopt, 17999},
      {"auth.example.com", domains, "auth.example.com", 0},
      {"https://auth.example.com/some/path", domains, "auth.example.com", 0},
      {"other.example.com", domains, std::nullopt, 17038},
      {"https://", domains, std::nullopt, 17038},
  };
  for (const auto& c : cases) {
    const auto domain = service::authDomainOf(c.reply, c.custom, suffixes);
    // An error shows up as an empty optional, so this one comparison covers both the good and the
    // refused cases.
    EXPECT_EQ(domain.valueIfAny(), c.domain) << c.reply.dump() << " " << c.custom.value_or("-");
    if (c.code) {
      ASSERT_FALSE(domain.ok());
      EXPECT_EQ(domain.error().code, c.code);
    }
    if (c.code == 17038) {
      EXPECT_EQ(domain.error().message,
                "Error while validating application identity: The configured custom domain is "
                "not allowlisted.");
    }
  }
}

TEST(HostedAuthDomainTest, AsksTheProjectConfigurationWithAGet) {
  testing_support::BackendHarness harness;
  // The reply has to be queued before the request is sent, because send waits for its answer.
  harness.fake.enqueue(
      testing_support::ScriptedReply::json({{"authorizedDomains", {"a.web.app"}}}));
  const auto reply = harness.send(service::getProjectConfigRequest());
  ASSERT_TRUE(reply);
  const auto requests = harness.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The service's own host name appears as the first part of the path, as the request goes to the
  // fake service's address. The API key is the only query item.
  EXPECT_EQ(requests[0].target,
            "/www.googleapis.com/identitytoolkit/v3/relyingparty/getProjectConfig?key=" +
                harness.settings.apiKey);
  EXPECT_EQ(requests[0].body, "");
}

// --- The callback ------------------------------------------------------------------------------

std::string escapeAll(const std::string& text) {
  // Encoding one item with an empty name gives "=" and the escaped text, and substr(1) drops the
  // "=". For example "a b" is encoded as "=a%20b" and returned as "a%20b".
  return service::encodeQueryItems({{"", text}}).substr(1);
}

// The URL the hosted page opens into the app.
std::string callbackUrl(const std::string& innerQuery, const std::string& scheme = kScheme) {
  // The whole inner URL is escaped again here, so a value the caller has already escaped, such as
  // a link, is escaped twice. The reader undoes one layer when it takes deep_link_id and the other
  // when it reads the inner query.
  return scheme + "://firebaseauth/link?deep_link_id=" +
         escapeAll("http://127.0.0.1:9099/__/auth/callback?" + innerQuery);
}

TEST(HostedCallbackTest, MatchesOnlyTheRunningFlowsCallback) {
  const std::string good = "authType=signInWithRedirect&eventId=EVENT&link=x";
  struct Case {
    std::string url;
    bool matches;
  };
  // Each refused URL departs from the good one in scheme, host, path, deep link, authType or
  // eventId. The scheme is compared without regard to case, while the path must match in full:
  // "/linked" is not "/link".
  const std::vector<Case> cases = {
      {callbackUrl(good), true},
      {callbackUrl(good) + "#fragment", true},
      {callbackUrl(good, "APP-1-1234567890-IOS-ABCDEF0123"), true},
      // A reversed client ID is a long scheme.
      {callbackUrl(good, "com.googleusercontent.apps.123456789012-abcdefghijkl"), false},
      {callbackUrl("authType=signInWithRedirect&eventId=OTHER"), false},
      {callbackUrl("authType=verifyApp&eventId=EVENT"), false},
      {callbackUrl(good, "app-other"), false},
      {kScheme + "://firebaseauth/linked?deep_link_id=" + escapeAll("http://h/?eventId=EVENT"),
       false},
      {kScheme + "://google/link?deep_link_id=" + escapeAll("http://h/?" + good), false},
      {kScheme + "://firebaseauth/link?deep_link_id=not%20a%20url", false},
      {kScheme + "://firebaseauth/link", false},
  };
  for (const auto& c : cases) {
    // The arguments after the URL describe the flow that is waiting: its scheme, the kind of
    // sign-in and its event ID.
    EXPECT_EQ(service::isHostedPageCallback(c.url, kScheme, "signInWithRedirect", "EVENT"),
              c.matches)
        << c.url;
  }
  const std::string longScheme = "com.googleusercontent.apps.123456789012-abcdefghijkl";
  // The same long scheme is accepted once the flow expects it, so the refusal in the table comes
  // from the mismatch and not from the length.
  EXPECT_TRUE(service::isHostedPageCallback(callbackUrl(good, longScheme), longScheme,
                                            "signInWithRedirect", "EVENT"));
  // The longest URL read: a fragment, which the match ignores, pads the callback to `length`.
  const auto padded = [&](std::size_t length) {
    std::string url = callbackUrl(good) + "#";
    // resize fills up with "f" after the "#". It would cut the URL if `length` were shorter than
    // the callback itself, so this works only for lengths beyond that.
    url.resize(length, 'f');
    return url;
  };
  EXPECT_TRUE(service::isHostedPageCallback(padded(service::kMaxCallbackUrlLength), kScheme,
                                            "signInWithRedirect", "EVENT"));
  // The limit is inclusive: exactly kMaxCallbackUrlLength characters are still read, and one more
  // makes an otherwise matching callback no match.
  EXPECT_FALSE(service::isHostedPageCallback(padded(service::kMaxCallbackUrlLength + 1), kScheme,
                                             "signInWithRedirect", "EVENT"));
}

TEST(HostedCallbackTest, ParsesTheLinkOrTheReportedError) {
  struct Case {
    std::string url;
    std::optional<std::string> link;
    // Zero means the link is expected and no error is looked at. An empty `message` or `reason`
    // below means that text is not compared, not that it must be empty.
    int code;
    std::string message;
    std::string reason;
  };
  const std::string cancelled =
      "The app verification process has failed, print and inspect the "
      "error details for more information";
  // The first of two links wins, as in parseQuery. An error's code picks the result; without a
  // code the message moves into the failure reason, and without a message a fixed text takes its
  // place. Text that is not JSON is an internal error, and a callback with neither link nor error
  // is reported as a failed sign-in.
  const std::vector<Case> cases = {
      {callbackUrl("link=" + escapeAll("http://h/handler?id_token=t") + "&link=second"),
       "http://h/handler?id_token=t", 0, "", ""},
      {callbackUrl("firebaseError=" +
                   escapeAll(R"({"code":"auth/network-request-failed","message":"offline"})")),
       std::nullopt, 17061, "offline", ""},
      {callbackUrl("firebaseError=" + escapeAll(R"({"message":"no code here"})")), std::nullopt,
       17063, cancelled, "[missing code] - no code here"},
      {callbackUrl("firebaseError=" + escapeAll(R"({"code":"auth/internal-error"})")), std::nullopt,
       17062, "missing message", ""},
      {callbackUrl("firebaseError=" + escapeAll("not json")), std::nullopt, 17999, "", ""},
      // An error in the outer query counts when the deep link is not a URL.
      {kScheme + "://firebaseauth/link?firebaseError=" +
           escapeAll(R"({"code":"auth/invalid-oauth-client-id","message":"m"})"),
       std::nullopt, 17060, "m", ""},
      {callbackUrl("authType=signInWithRedirect"), std::nullopt, 17063, cancelled,
       "SignIn failed with unparsable firebaseError"},
  };
  for (const auto& c : cases) {
    const auto parsed = service::parseHostedPageCallback(c.url);
    EXPECT_EQ(parsed.valueIfAny(), c.link) << c.url;
    if (!c.code) continue;
    // Stops the test before error() is called on an outcome that holds a link.
    ASSERT_FALSE(parsed.ok()) << c.url;
    EXPECT_EQ(parsed.error().code, c.code) << c.url;
    if (!c.message.empty()) {
      EXPECT_EQ(parsed.error().message, c.message) << c.url;
    }
    if (!c.reason.empty()) {
      EXPECT_EQ(errorReason(parsed.error()), c.reason) << c.url;
    }
  }
}

// --- The flow ----------------------------------------------------------------------------------

// A client in emulator form (against a fake service that must see no call) that shows its pages
// in a scripted browser and registers the "app-" scheme of the test options.
struct FlowFixture : ::testing::Test {
  ScratchFolder dir;
  testing_support::FakeService fake;
  ScriptedInAppBrowsers browsers;
  // Declared last and so destroyed first, while the folder, the fake service and the browsers it
  // was built with still exist.
  std::unique_ptr<service::Auth> client;

  void SetUp() override { client = makeClientWithSchemes({kScheme}); }

  std::unique_ptr<service::Auth> makeClientWithSchemes(std::vector<std::string> schemes) {
    auto environment = testing_support::testEnvironment(dir.path());
    // The schemes the app claims to have registered. A flow whose callback scheme is not among
    // them is refused before a page is shown.
    environment.urlSchemes = std::move(schemes);
    service::ClientSettings settings;
    settings.inAppBrowser = browsers.factory();
    auto made = service::Auth::create(testing_support::testOptions(), environment, settings);
    // Splits "host:port" at the last colon, since useEmulator takes the two separately.
    const auto colon = fake.hostAndPort().rfind(':');
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so compile
    // only in functions that return void.
    EXPECT_TRUE(made->useEmulator(fake.hostAndPort().substr(0, colon), fake.port()).ok());
    return made;
  }

  std::shared_ptr<OAuthProvider> provider(const std::string& id = "microsoft.com") {
    auto made = client->oAuthProvider(id);
    EXPECT_TRUE(made) << (!made.ok() ? made.error().message : "");
    // A refused provider is recorded as a failure with its message, and the caller gets null.
    return made.valueOr(nullptr);
  }

  // Starts a flow; the outcome lands in `result`. The caller keeps the provider, as the flow holds
  // it only weakly until it has started.
  void start(const std::shared_ptr<OAuthProvider>& p,
             std::optional<Outcome<AuthCredential>>& result) {
    // The callback writes through a reference, so `result` must outlive the flow. That is why the
    // tests run the main queue until the outcome is there before they end, even when they do not
    // look at it.
    client->getCredentialWithProvider(
        p, [&result](Outcome<AuthCredential> o) { result = std::move(o); });
  }

  static std::map<std::string, std::string> queryOf(const std::string& url) {
    // A URL without a query gives an empty map, and a later at() then throws, which fails the
    // test.
    return service::parseQuery(service::queryOfUrl(url).value_or(""));
  }
};

TEST_F(FlowFixture, CompletesWithTheLinkOfTheMatchingCallbackOnly) {
  auto microsoft = provider();
  microsoft->scopes = std::vector<std::string>{"user.read"};
  std::optional<Outcome<AuthCredential>> result;
  start(microsoft, result);
  // Waits for the page, as start only sets the flow going. The page's URL holds the event ID that
  // the callback has to repeat.
  const auto page = browsers.awaitOpen();
  ASSERT_TRUE(page);
  const std::string prefix = "http://" + fake.hostAndPort() + "/emulator/auth/handler?";
  EXPECT_EQ(page->url.substr(0, prefix.size()), prefix);
  const auto query = queryOf(page->url);
  EXPECT_EQ(query.at("providerId"), "microsoft.com");
  EXPECT_EQ(query.at("scopes"), "user.read");
  EXPECT_EQ(query.at("appId"), testing_support::kTestAppId);
  EXPECT_EQ(fake.requestCount(), 0u);  // the emulator is the auth domain: no project call

  // Another event's callback is not consumed and the page stays.
  const std::string link = "http://" + fake.hostAndPort() + "/emulator/auth/handler?id_token=x";
  // eventId comes last and is left blank, so each callback below can add its own to an otherwise
  // equal query.
  const std::string inner = "authType=signInWithRedirect&link=" + escapeAll(link) + "&eventId=";
  EXPECT_FALSE(platform::OpenURLInterception::shared().offer(callbackUrl(inner + "WRONGEVENT")));
  // Runs whatever the offer may have queued. Without this, the two checks after it could pass just
  // because a wrong dismissal had not happened yet.
  platform::drainMainQueue();
  EXPECT_TRUE(browsers.open());
  EXPECT_FALSE(result);

  EXPECT_TRUE(
      platform::OpenURLInterception::shared().offer(callbackUrl(inner + query.at("eventId"))));
  // Taking the URL and delivering the credential are separate steps: offer answers at once, and
  // the outcome comes through the main queue.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(page->dismissed);
  ASSERT_TRUE(result->ok()) << result->error().message;
  const AuthCredential& credential = **result;
  EXPECT_EQ(credential.providerId, "microsoft.com");
  // The link comes back unescaped through both layers, exactly as the page wrote it.
  EXPECT_EQ(credential.requestUri, link);
  ASSERT_TRUE(credential.sessionId);
  // The page was given only the hash, while the credential holds the plain session ID. Hashing it
  // again shows that both belong to the same flow.
  EXPECT_EQ(service::hashedSessionId(*credential.sessionId), query.at("sessionId"));
  // The link contains "id_token=x", but the flow does not take it apart; it passes the link on
  // whole as the request URI.
  EXPECT_FALSE(credential.idToken || credential.accessToken);

  // "verifyAssertion" carries the link and the session ID; "postBody" names the provider only.
  const auto body = service::verifyAssertionRequest(credential, std::nullopt, {}).body.value();
  EXPECT_EQ(body["requestUri"], link);
  EXPECT_EQ(body["sessionId"], *credential.sessionId);
  EXPECT_EQ(body["postBody"], "providerId=microsoft.com");
  // A callback after the end is nobody's.
  EXPECT_FALSE(client->canHandleURL(callbackUrl(inner + query.at("eventId"))));
}

TEST_F(FlowFixture, ASecondFlowWhileAPageIsOpenFailsAloneAndThePersonClosingEndsTheFirst) {
  std::optional<Outcome<AuthCredential>> first;
  std::optional<Outcome<AuthCredential>> second;
  const auto microsoft = provider();
  const auto github = provider("github.com");
  // Both providers are held by the test until its end, so neither flow can lose its provider.
  start(microsoft, first);
  ASSERT_TRUE(browsers.awaitOpen());
  start(github, second);
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return second.has_value(); }));
  ASSERT_FALSE(second->ok());
  // The refused flow reports the same code and text as a page closed by the person, although
  // nobody closed one. A caller cannot tell the two apart by the error.
  EXPECT_EQ(second->error().code, 17058);
  EXPECT_EQ(second->error().message, "The interaction was cancelled by the user.");
  // The second flow was turned away before it reached the browser, and the first one's page is
  // untouched.
  EXPECT_EQ(browsers.presentations().size(), 1u);
  EXPECT_TRUE(browsers.open());
  EXPECT_FALSE(first);

  ASSERT_TRUE(browsers.closeByPerson());
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return first.has_value(); }));
  ASSERT_FALSE(first->ok());
  EXPECT_EQ(first->error().code, 17058);
  EXPECT_TRUE(browsers.presentations().front()->dismissed);

  // The next flow may show its page again.
  std::optional<Outcome<AuthCredential>> third;
  // Reuses the first provider, so a cancelled flow leaves neither the client nor the provider
  // blocked.
  start(microsoft, third);
  EXPECT_TRUE(browsers.awaitOpen());
  browsers.closeByPerson();
  // Only the end of the flow matters here, as its callback writes to `third`, which goes away with
  // the test.
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return third.has_value(); }));
}

TEST_F(FlowFixture, RefusesUnregisteredSchemesAndNativeOnlyProvidersOutsideTheEmulator) {
  auto unregistered = makeClientWithSchemes({"something-else"});
  // The provider can be made without its scheme being registered; the check comes when the flow
  // starts, and its error arrives through the callback.
  auto made = unregistered->oAuthProvider("yahoo.com");
  ASSERT_TRUE(made);
  std::optional<Outcome<AuthCredential>> result;
  unregistered->getCredentialWithProvider(
      *made, [&](Outcome<AuthCredential> o) { result = std::move(o); });
  ASSERT_TRUE(platform::runMainQueueUntil([&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message,
            "Please register custom URL scheme " + kScheme + " in the app's Info.plist file.");
  EXPECT_TRUE(browsers.presentations().empty());

  // With the emulator, the native-only providers may use the hosted page; without, they may not.
  EXPECT_TRUE(client->oAuthProvider("apple.com").ok());
  // The same options, but useEmulator is not called on this client, so its providers would have to
  // use the real hosted page.
  auto withoutEmulator = service::Auth::create(testing_support::testOptions(),
                                               testing_support::testEnvironment(dir.path()), {});
  for (const char* id : {"facebook.com", "apple.com"}) {
    EXPECT_FALSE(withoutEmulator->oAuthProvider(id).ok()) << id;
  }
  // The refusal covers particular provider IDs; other providers can still be made without the
  // emulator.
  EXPECT_TRUE(withoutEmulator->oAuthProvider("oidc.example").ok());
}

TEST_F(FlowFixture, PrefersTheRegisteredReversedClientId) {
  auto options = testing_support::testOptions();
  // Turned around label by label this gives "com.example.apps.123-abc", the scheme expected below.
  options.dictionary["CLIENT_ID"] = "123-abc.apps.example.com";
  auto environment = testing_support::testEnvironment(dir.path());
  // Registered in capitals to show that the lookup ignores case. The provider's callbackScheme
  // still has the spelling derived from the client ID.
  environment.urlSchemes = {"COM.EXAMPLE.APPS.123-ABC"};
  auto withClientId = service::Auth::create(options, environment, {});
  const auto made = withClientId->oAuthProvider("twitter.com");
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->callbackScheme, "com.example.apps.123-abc");
  EXPECT_TRUE((*made)->usingClientIdScheme);
  // The fixture's client registers only the "app-" scheme, so its providers fall back to that one.
  EXPECT_FALSE(provider()->usingClientIdScheme);
  EXPECT_EQ(provider()->callbackScheme, kScheme);
}

}  // namespace
