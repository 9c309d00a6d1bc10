// Every row of the method table: its place, its option checks in order, what valid options start,
// the not-enabled and not-implemented answers, the skipNativeAuth rules, and what each row does
// before the implementation object exists.
#include <gtest/gtest.h>

#include <fstream>

#include "FirebaseAuthenticationPlugin/FirebaseAuthenticationPlugin.h"
#include "tests/support/plugin_harness.h"

namespace {

using platform::JSObject;
using platform::Json;
using testing_support::PluginHarness;
using Plugin = plugin::FirebaseAuthenticationPlugin;

// signedIn registers exactly this text with the client as a sign-in link. The email-link options
// in the table and in the later cases repeat it, so a change here has to be made in those places
// too.
constexpr const char* kSignInLink = "https://x.test/finish?mode=signIn&oobCode=code-1";

// One mandatory option together with the message the page gets when the option is missing or has
// the wrong type.
struct Required {
  const char* key;
  const char* message;
  bool object = false;  // an object option; otherwise text
};

// The expected behaviour of one method. Several tests walk over the same rows and each reads the
// columns it needs, so a change to one row can affect more than one test.
struct Row {
  const char* method;
  std::vector<Required> required;  // in check order
  const char* valid;               // options that pass every option check
  const char* operation;           // the client operation valid options start ("" for none)
  // Compared as a prefix, which lets a row stop early in a long payload, as getCurrentUser does
  // after the display name.
  const char* answer;              // how the answer starts right after the call
  // When this is false the checks sit behind the implementation object, so the test that runs
  // without that object does not expect their messages.
  bool pluginChecks;               // option checks run in the plugin class (also before load)
  // Compared as a whole text, unlike the answer column, so it has to be complete.
  const char* beforeLoad;          // the answer to valid options before the implementation exists
};

// The rows keep the c_str() of this string, so it must live as long as the table and must not be
// changed. The table is built on its first use inside a test, after this constant has been
// initialised.
const std::string kNotImplemented = std::string("unimplemented: ") + Plugin::errorNotImplemented;
// This must match the text the harness gives for a call that has no answer yet, since it is
// compared with the output of text().
const char* kUnanswered = "(unanswered)";
const char* kNoUser = "reject: No user is signed in.";

// The order of the rows is part of the check: they are compared with the plugin's method list
// position by position. A new plugin method needs a row here in the same place.
const std::vector<Row>& table() {
  // For example, linkWithPhoneNumber starts verifyPhoneNumber and resolves at once, because the
  // outcome follows later as an event; before load the same call stays unanswered. Rows such as
  // signInWithEmailAndPassword list no required options although their valid options hold an email
  // and a password: no missing-option message is expected from them.
  static const std::vector<Row> rows = {
      {"applyActionCode",
       {{"oobCode", "oobCode must be provided."}},
       R"({"oobCode":"c"})",
       "applyActionCode",
       kUnanswered,
       true,
       kUnanswered},
      {"confirmPasswordReset",
       {{"oobCode", "oobCode must be provided."}, {"newPassword", "newPassword must be provided."}},
       R"({"oobCode":"c","newPassword":"p"})",
       "confirmPasswordReset",
       kUnanswered,
       true,
       kUnanswered},
      {"confirmVerificationCode",
       {{"verificationId", "verificationId must be provided."},
        {"verificationCode", "verificationCode must be provided."}},
       R"({"verificationId":"v","verificationCode":"123456"})",
       "signInWithCredential",
       kUnanswered,
       true,
       kUnanswered},
      {"createUserWithEmailAndPassword",
       {{"email", "email must be provided."}, {"password", "password must be provided."}},
       R"({"email":"a@b.c","password":"p"})",
       "createUser",
       kUnanswered,
       false,
       kUnanswered},
      {"deleteUser", {}, "{}", "deleteUser", kUnanswered, true, kNoUser},
      {"fetchSignInMethodsForEmail",
       {{"email", "email must be provided."}},
       R"({"email":"a@b.c"})",
       "fetchSignInMethods",
       kUnanswered,
       true,
       kUnanswered},
      {"getCurrentUser",
       {},
       "{}",
       "",
       R"(resolve {"user":{"displayName":"Ada")",
       true,
       R"(resolve {"user":null})"},
      {"getIdToken", {}, "{}", "getIdTokenResult", kUnanswered, true, kUnanswered},
      {"getIdTokenResult", {}, "{}", "getIdTokenResult", kUnanswered, true, kUnanswered},
      {"getPendingAuthResult",
       {},
       "{}",
       "",
       kNotImplemented.c_str(),
       true,
       kNotImplemented.c_str()},
      {"getRedirectResult", {}, "{}", "", kNotImplemented.c_str(), true, kNotImplemented.c_str()},
      {"getTenantId",
       {},
       "{}",
       "",
       R"(resolve {"tenantId":null})",
       true,
       R"(resolve {"tenantId":null})"},
      {"isSignInWithEmailLink",
       {{"emailLink", "emailLink must be provided."}},
       R"({"emailLink":"https://x.test/finish?mode=signIn&oobCode=code-1"})",
       "",
       R"(resolve {"isSignInWithEmailLink":true})",
       true,
       "resolve {}"},
      {"linkWithApple",
       {},
       "{}",
       "",
       kUnanswered,  // the sheet is open
       false,
       kUnanswered},
      {"linkWithEmailAndPassword",
       {},
       R"({"email":"a@b.c","password":"p"})",
       "link",
       kUnanswered,
       false,
       kUnanswered},
      {"linkWithEmailLink",
       {{"emailLink", "emailLink must be provided."}},
       R"({"email":"a@b.c","emailLink":"https://x.test/finish?mode=signIn&oobCode=code-1"})",
       "link",
       kUnanswered,
       false,
       kUnanswered},
      {"linkWithFacebook",
       {},
       "{}",
       "",
       kUnanswered,  // the sheet is open
       false,
       kUnanswered},
      {"linkWithGameCenter",
       {},
       "{}",
       "",
       kUnanswered,  // the sheet is open
       false,
       kUnanswered},
      {"linkWithGithub",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"linkWithGoogle",
       {},
       "{}",
       "",
       "reject: Google sign-in needs a CLIENT_ID in GoogleService-Info.plist.",
       false,
       kUnanswered},
      {"linkWithMicrosoft",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"linkWithOpenIdConnect",
       {{"providerId", "providerId must be provided."}},
       R"({"providerId":"oidc.example"})",
       "oAuthProvider",
       kUnanswered,
       true,
       kUnanswered},
      {"linkWithPhoneNumber",
       {{"phoneNumber", "phoneNumber must be provided."}},
       R"({"phoneNumber":"+15550100"})",
       "verifyPhoneNumber",
       "resolve",
       true,
       kUnanswered},
      {"linkWithPlayGames", {}, "{}", "", kNotImplemented.c_str(), true, kNotImplemented.c_str()},
      {"linkWithTwitter",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"linkWithYahoo",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"reload", {}, "{}", "reload", kUnanswered, true, kNoUser},
      {"revokeAccessToken",
       {{"token", "token must be provided."}},
       R"({"token":"code"})",
       "revokeToken",
       kUnanswered,
       true,
       kUnanswered},
      {"sendEmailVerification", {}, "{}", "sendEmailVerification", kUnanswered, true, kUnanswered},
      {"sendPasswordResetEmail",
       {{"email", "email must be provided."}},
       R"({"email":"a@b.c"})",
       "sendPasswordReset",
       kUnanswered,
       true,
       kUnanswered},
      {"sendSignInLinkToEmail",
       {{"email", "email must be provided."},
        {"actionCodeSettings", "actionCodeSettings must be provided.", true}},
       R"({"email":"a@b.c","actionCodeSettings":{"handleCodeInApp":true}})",
       "sendSignInLink",
       kUnanswered,
       true,
       kUnanswered},
      {"setLanguageCode",
       {},
       R"({"languageCode":"fr"})",
       "setLanguageCode",
       "resolve",
       true,
       "resolve"},
      {"setPersistence", {}, "{}", "", kNotImplemented.c_str(), true, kNotImplemented.c_str()},
      {"setTenantId",
       {{"tenantId", "tenantId must be provided."}},
       R"({"tenantId":"t"})",
       "setTenantId",
       "resolve",
       true,
       "resolve"},
      {"signInAnonymously", {}, "{}", "signInAnonymously", kUnanswered, false, kUnanswered},
      {"signInWithApple",
       {},
       "{}",
       "",
       kUnanswered,  // the sheet is open
       false,
       kUnanswered},
      {"signInWithCustomToken",
       {},
       R"({"token":"t"})",
       "signInWithCustomToken",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithEmailAndPassword",
       {},
       R"({"email":"a@b.c","password":"p"})",
       "signIn",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithEmailLink",
       {{"emailLink", "emailLink must be provided."}},
       R"({"email":"a@b.c","emailLink":"https://x.test/finish?mode=signIn&oobCode=code-1"})",
       "signInWithEmailLink",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithFacebook",
       {},
       "{}",
       "",
       kUnanswered,  // the sheet is open
       false,
       kUnanswered},
      {"signInWithGameCenter",
       {},
       "{}",
       "",
       kUnanswered,  // the sheet is open
       false,
       kUnanswered},
      {"signInWithGithub",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithGoogle",
       {},
       "{}",
       "",
       "reject: Google sign-in needs a CLIENT_ID in GoogleService-Info.plist.",
       false,
       kUnanswered},
      {"signInWithMicrosoft",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithPlayGames", {}, "{}", "", kNotImplemented.c_str(), true, kNotImplemented.c_str()},
      {"signInWithTwitter",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithYahoo",
       {},
       "{}",
       "oAuthProvider",
       kUnanswered,
       false,
       kUnanswered},
      {"signInWithOpenIdConnect",
       {{"providerId", "providerId must be provided."}},
       R"({"providerId":"oidc.example"})",
       "oAuthProvider",
       kUnanswered,
       true,
       kUnanswered},
      {"signInWithPhoneNumber",
       {{"phoneNumber", "phoneNumber must be provided."}},
       R"({"phoneNumber":"+15550100"})",
       "verifyPhoneNumber",
       "resolve",
       true,
       kUnanswered},
      {"signOut", {}, "{}", "signOut", "resolve", true, kUnanswered},
      {"unlink",
       {{"providerId", "providerId must be provided."}},
       R"({"providerId":"password"})",
       "unlink",
       kUnanswered,
       true,
       kNoUser},
      {"updateEmail",
       {{"newEmail", "newEmail must be provided."}},
       R"({"newEmail":"n@b.c"})",
       "updateEmail",
       kUnanswered,
       true,
       kNoUser},
      {"updatePassword",
       {{"newPassword", "newPassword must be provided."}},
       R"({"newPassword":"p2"})",
       "updatePassword",
       kUnanswered,
       true,
       kNoUser},
      {"updateProfile",
       {},
       R"({"displayName":"New"})",
       "updateProfile",
       kUnanswered,
       true,
       kNoUser},
      {"useAppLanguage", {}, "{}", "useAppLanguage", "resolve", true, "resolve"},
      {"useEmulator",
       {{"host", "host must be provided."}},
       R"({"host":"127.0.0.1","port":9199})",
       "useEmulator",
       "resolve",
       true,
       "resolve"},
      {"verifyBeforeUpdateEmail",
       {{"newEmail", "newEmail must be provided."}},
       R"({"newEmail":"n@b.c"})",
       "verifyBeforeUpdateEmail",
       kUnanswered,
       true,
       kUnanswered},
      {"requestAppTrackingTransparencyPermission",
       {},
       "{}",
       "",
       R"(resolve {"status":"denied"})",
       true,
       kUnanswered},
      {"checkAppTrackingTransparencyPermission",
       {},
       "{}",
       "",
       R"(resolve {"status":"prompt"})",
       true,
       kUnanswered},
  };
  return rows;
}

// These five ids are the ones the method rows need in the list; the OAuth rows work without being
// listed. Listing google.com gets the Google rows past the not-enabled answer, but they still
// reject, for want of a CLIENT_ID.
PluginHarness::Setup allProviders() {
  PluginHarness::Setup setup;
  setup.section = {
      {"providers", {"apple.com", "gc.apple.com", "facebook.com", "google.com", "phone"}}};
  return setup;
}

// A harness with every provider enabled and a user signed in.
std::unique_ptr<PluginHarness> signedIn(PluginHarness::Setup setup = allProviders()) {
  auto harness = std::make_unique<PluginHarness>(std::move(setup));
  // The user is set directly instead of through changeUser, which would queue a notification and
  // lead to a token call that could be taken for the row's first operation.
  harness->client().user = testing_support::sampleUser();
  // The client recognises the links in this list as sign-in links. The email-link rows need that
  // to get past their guard.
  harness->client().signInLinks = {kSignInLink};
  // Building the harness already leaves client calls and log lines behind. Both are cleared so
  // that the tests see just what their own call causes.
  harness->client().calls.clear();
  harness->log().clear();
  return harness;
}

// Looks at the first call alone because a flow may go on to further ones: an OAuth row starts with
// oAuthProvider and then asks for the credential. An empty result means that the client was not
// used.
std::string firstOperation(const PluginHarness& harness) {
  // The cast is there to reach the client through a const harness; the list of calls is read and
  // not changed.
  auto& calls = const_cast<PluginHarness&>(harness).client().calls;
  return calls.empty() ? "" : calls.front().operation;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares as different, so it gives false without a separate
  // length check.
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(MethodTableTest, TheBridgeSeesFiftyNineMethodsInTableOrder) {
  PluginHarness harness;
  const auto& methods = harness.plugin().pluginMethods();
  // The sizes are asserted, not merely expected, because the loop uses an index into one list to
  // read the other.
  ASSERT_EQ(methods.size(), 59u);
  ASSERT_EQ(table().size(), 59u);
  for (std::size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(methods[i].name, table()[i].method) << i;
    EXPECT_EQ(methods[i].returnType, "promise");
  }
  // The two names serve different sides: the page addresses the plugin by jsName, which is also
  // the name the bridge calls in these tests use.
  EXPECT_EQ(harness.plugin().identifier(), "FirebaseAuthenticationPlugin");
  EXPECT_EQ(harness.plugin().jsName(), "FirebaseAuthentication");
  // An unknown method is reported through the return value. The call is made with a null callback,
  // so no answer could be received here.
  EXPECT_FALSE(harness.plugin().invoke(
      "noSuchMethod",
      std::make_shared<platform::PluginCall>("1", "noSuchMethod", JSObject::object(), nullptr)));
}

// The page's method reference (docs/reference.md, made from the declarations) has one section per
// method of the table, in the same order.
TEST(MethodTableTest, TheMethodReferenceListsTheTableInOrder) {
  // The source directory is a macro supplied by the build, so the test does not depend on the
  // directory it is started from.
  std::ifstream file(std::string(AUTHSHELL_SOURCE_DIR) + "/docs/reference.md");
  ASSERT_TRUE(file) << "docs/reference.md is missing: run scripts/reference";
  std::vector<std::string> documented;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("## `") && line.ends_with("`")) {
      // Four characters stand before the name and one after it. "## `reload`" has 11 characters,
      // so this takes 11 - 5 = 6 of them from position 4 and gives "reload".
      documented.push_back(line.substr(4, line.size() - 5));
    }
  }
  PluginHarness harness;
  std::vector<std::string> methods;
  for (const auto& method : harness.plugin().pluginMethods()) methods.push_back(method.name);
  // Comparing the whole lists also catches a section that is repeated or out of place, not just a
  // missing one.
  EXPECT_EQ(documented, methods);
}

TEST(MethodTableTest, ValidOptionsStartTheRowsWork) {
  for (const auto& row : table()) {
    // Each row gets a harness of its own, so a flow left open by one row cannot influence the
    // next.
    auto harness = signedIn();
    auto answer = harness->call(row.method, JSObject::parse(row.valid));
    // For rows with an empty operation this also demands that the client was not called at all.
    EXPECT_EQ(firstOperation(*harness), row.operation) << row.method;
    EXPECT_TRUE(startsWith(answer->text(), row.answer)) << row.method << ": " << answer->text();
    // Zero is allowed because many rows are still waiting for the client or for an open sheet. Two
    // answers to one call would be an error in any row.
    EXPECT_LE(answer->count, 1) << row.method;
  }
}

TEST(MethodTableTest, AMissingOrWrongTypedOptionRejectsWithItsMessageAndReadsNoFurther) {
  for (const auto& row : table()) {
    // Each required option is broken in turn, once by leaving it out and once by giving it the
    // wrong type, while the options before it stay valid.
    for (std::size_t i = 0; i < row.required.size(); ++i) {
      const Required& key = row.required[i];
      for (bool present : {false, true}) {
        auto harness = signedIn();
        JSObject options = JSObject::parse(row.valid);
        if (present) {
          // Picks a value that is certain to have the wrong type: text where an object is wanted,
          // and a number where text is wanted.
          options[key.key] = key.object ? JSObject("not an object") : JSObject(5);
        } else {
          options.erase(key.key);
        }
        // Later options of the wrong type must not matter: the first failed check answers.
        for (std::size_t later = i + 1; later < row.required.size(); ++later) {
          // With confirmPasswordReset, for example, oobCode is missing and newPassword is null at
          // the same time, and the answer must still be the message about oobCode.
          options[row.required[later].key] = nullptr;
        }
        auto answer = harness->call(row.method, options);
        EXPECT_EQ(answer->text(), std::string("reject: ") + key.message)
            << row.method << " " << key.key << (present ? " wrong type" : " missing");
        // A failed option check ends the call before the client is reached, and it leaves no log
        // line.
        EXPECT_EQ(firstOperation(*harness), "") << row.method;
        EXPECT_TRUE(harness->log().lines().empty()) << row.method;
      }
    }
  }
}

TEST(MethodTableTest, AnEmptyStringCountsAsPresent) {
  for (const auto& row : table()) {
    for (const auto& key : row.required) {
      // An object option has no empty-string form: "" would simply be a value of the wrong type,
      // which the test above covers.
      if (key.object) continue;
      auto harness = signedIn();
      // Make an empty link still count as a sign-in link, so the row goes on past its guard.
      harness->client().signInLinks.push_back("");
      JSObject options = JSObject::parse(row.valid);
      options[key.key] = "";
      auto answer = harness->call(row.method, options);
      // This rules out the missing-option message and nothing more. The call may go on or be
      // refused for another reason, since the check looks at presence and type and not at the
      // content.
      EXPECT_NE(answer->text(), std::string("reject: ") + key.message) << row.method;
    }
  }
}

TEST(MethodTableTest, BeforeTheImplementationExistsOnlySomeRowsAnswer) {
  for (const auto& row : table()) {
    PluginHarness::Setup setup;
    // Leaves the plugin without its implementation object, as it is when a page calls before load
    // has run.
    setup.load = false;
    PluginHarness harness(setup);
    EXPECT_EQ(harness.implementation(), nullptr);
    EXPECT_EQ(harness.call(row.method, JSObject::parse(row.valid))->text(), row.beforeLoad)
        << row.method;
    // Calls again without options. The plugin class makes these checks itself, so they answer even
    // now, and the first one in check order is the one that speaks.
    if (row.pluginChecks && !row.required.empty()) {
      EXPECT_EQ(harness.call(row.method)->text(),
                std::string("reject: ") + row.required.front().message)
          << row.method;
    }
    // Covers both calls above. Rows such as setTenantId and useEmulator resolve at this stage, but
    // without passing anything to the client.
    EXPECT_TRUE(harness.client().calls.empty()) << row.method;
  }
}

TEST(MethodTableTest, UnimplementedRowsAnswerAlikeWhateverTheOptions) {
  for (const char* method : {"getPendingAuthResult", "getRedirectResult", "linkWithPlayGames",
                             "setPersistence", "signInWithPlayGames"}) {
    auto harness = signedIn();
    // The options are unrelated to the methods, and skipNativeAuth is set to show that it does not
    // lead to a different refusal here.
    auto answer = harness->call(method, JSObject{{"anything", {1, 2}}, {"skipNativeAuth", true}});
    // Asserted because the lines below read through the answer, which would be invalid if the call
    // had stayed open.
    ASSERT_TRUE(answer->last);
    // Unimplemented is an answer kind of its own, so the page can tell it from an ordinary
    // rejection.
    EXPECT_EQ(answer->last->kind, platform::CallAnswer::Kind::kUnimplemented);
    // The text is spelled out here because the table builds its expectation from the plugin's
    // constant and would follow any change to it.
    EXPECT_EQ(answer->last->message, "This method is not implemented on this platform.");
    EXPECT_TRUE(harness->client().calls.empty());
  }
}

TEST(MethodTableTest, ProviderRowsOfDisabledProvidersGiveTheNotEnabledText) {
  // The part of the message that the providers share; the display name from each case goes in
  // front of it.
  const std::string tail =
      " sign-in provider is not enabled. Make sure to add the provider to the 'providers' list "
      "in the Lumora configuration.";
  struct Case {
    const char* method;
    const char* options;
    const char* name;
    bool logged;  // the phone rows raise it inside and log it
  };
  // The options pass the option checks, so the call gets as far as the provider check. The phone
  // rows need a number or a verification id and code for that.
  const Case cases[] = {
      {"signInWithApple", "{}", "Apple", false},
      {"linkWithApple", "{}", "Apple", false},
      {"signInWithFacebook", "{}", "Facebook", false},
      {"linkWithFacebook", "{}", "Facebook", false},
      {"signInWithGameCenter", "{}", "Game Center", false},
      {"linkWithGameCenter", "{}", "Game Center", false},
      {"signInWithGoogle", "{}", "Google", false},
      {"linkWithGoogle", "{}", "Google", false},
      {"signInWithPhoneNumber", R"({"phoneNumber":"+1"})", "Phone", true},
      {"linkWithPhoneNumber", R"({"phoneNumber":"+1"})", "Phone", true},
      {"confirmVerificationCode", R"({"verificationId":"v","verificationCode":"1"})", "Phone",
       true},
  };
  for (const auto& c : cases) {
    // A default Setup lists no providers, so each row that depends on the list is switched off,
    // while the user is still signed in.
    auto harness = signedIn(PluginHarness::Setup{});
    // Held open on purpose, to show that a refused call neither cancels nor replaces a flow that
    // is already running.
    auto previous = harness->call("signInAnonymously");  // a flow still open
    auto answer = harness->call(c.method, JSObject::parse(c.options));
    EXPECT_EQ(answer->text(), "reject: " + std::string(c.name) + tail) << c.method;
    EXPECT_EQ(harness->log().contains(c.name + tail), c.logged) << c.method;
    EXPECT_FALSE(previous->answered()) << c.method;
    // Completing the client's sign-in must still answer the earlier call, which proves that the
    // refused call did not take over its place.
    harness->client().finishSignIn(service::Outcome<service::AuthDataResult>::success({}));
    EXPECT_TRUE(previous->answered()) << c.method;
  }
  // The OAuth rows are always there.
  auto harness = signedIn(PluginHarness::Setup{});
  EXPECT_FALSE(harness->call("signInWithMicrosoft")->answered());
  EXPECT_TRUE(harness->client().lastCall("getCredentialWithProvider"));
}

// Some rows read skipNativeAuth from the call and use the configuration as the default; others
// look at the configuration alone. The cases pair opposite values of the two, so the result shows
// which one decided.
TEST(MethodTableTest, SkipNativeAuthComesFromTheCallOrOnlyFromTheConfiguration) {
  struct Case {
    const char* method;
    const char* options;
    // An empty optional leaves the key out of the call, which is different from passing false:
    // with the configuration on, a missing key is refused while false goes ahead.
    std::optional<bool> callSkip;
    bool configSkip;
    const char* expected;  // the refusal, or "" when the row proceeds
  };
  const char* email = Plugin::errorEmailSignInSkipNativeAuth;
  const char* token = Plugin::errorCustomTokenSkipNativeAuth;
  const char* anonymous = Plugin::errorSignInAnonymouslySkipNativeAuth;
  const char* link = Plugin::errorEmailLinkSignInSkipNativeAuth;
  const char* createOptions = R"({"email":"a@b.c","password":"p"})";
  const char* linkOptions = R"({"emailLink":"https://x.test/finish?mode=signIn&oobCode=code-1"})";
  const Case cases[] = {
      // From the call, defaulting to the configuration.
      {"createUserWithEmailAndPassword", createOptions, true, false, email},
      {"createUserWithEmailAndPassword", createOptions, false, true, ""},
      {"createUserWithEmailAndPassword", createOptions, std::nullopt, true, email},
      {"createUserWithEmailAndPassword", "{}", true, false, email},  // before the email check
      {"linkWithEmailAndPassword", "{}", true, false, email},
      {"linkWithEmailAndPassword", "{}", false, true, ""},
      {"signInWithCustomToken", "{}", true, false, token},
      {"signInWithCustomToken", "{}", false, true, ""},
      {"signInWithCustomToken", "{}", std::nullopt, true, token},
      // From the configuration only.
      {"signInWithEmailAndPassword", "{}", true, false, ""},
      {"signInWithEmailAndPassword", "{}", false, true, email},
      {"signInAnonymously", "{}", true, false, ""},
      {"signInAnonymously", "{}", false, true, anonymous},
      {"signInWithEmailLink", linkOptions, true, false, ""},
      {"signInWithEmailLink", linkOptions, false, true, link},
      {"signInWithEmailLink", "{}", false, true, link},  // before the link is looked at
  };
  for (const auto& c : cases) {
    PluginHarness::Setup setup;
    setup.section = {{"skipNativeAuth", c.configSkip}};
    auto harness = signedIn(setup);
    JSObject options = JSObject::parse(c.options);
    // Added after parsing, so that the same options text can serve cases with different flags.
    if (c.callSkip) options["skipNativeAuth"] = *c.callSkip;
    auto answer = harness->call(c.method, options);
    const std::string label = std::string(c.method) + " " + c.options;
    // Tests the first character of the expected text: an empty string begins with its terminating
    // zero, which counts as false and selects the branch for a row that proceeds.
    if (*c.expected) {
      EXPECT_EQ(answer->text(), std::string("reject: ") + c.expected) << label;
    } else {
      // Proceeding is recognised by the client having been called at all. signedIn emptied the
      // list, so a call found here comes from this row.
      EXPECT_FALSE(harness->client().calls.empty()) << label << ": " << answer->text();
    }
  }
}

TEST(MethodTableTest, NoUserChecksArePlainOrLoggedByRow) {
  struct Case {
    const char* method;
    const char* options;
    const char* expected;
    bool logged;
  };
  // The order of the checks differs between rows. With {} unlink complains about providerId before
  // it looks for a user, while linkWithEmailLink reports the missing user first. The rows marked
  // as logged write the same text to the log as well as sending it to the page.
  const Case cases[] = {
      {"deleteUser", "{}", kNoUser, false},
      {"reload", "{}", kNoUser, false},
      {"unlink", R"({"providerId":"password"})", kNoUser, false},
      {"unlink", "{}", "reject: providerId must be provided.", false},
      {"updateEmail", R"({"newEmail":"n@b.c"})", kNoUser, false},
      {"updateEmail", "{}", "reject: newEmail must be provided.", false},
      {"updatePassword", R"({"newPassword":"p"})", kNoUser, false},
      {"updateProfile", R"({"displayName":"x"})", kNoUser, false},
      {"revokeAccessToken", R"({"token":"t"})", kNoUser, false},
      {"revokeAccessToken", "{}", "reject: token must be provided.", false},
      {"linkWithEmailAndPassword", "{}", kNoUser, false},
      {"linkWithEmailLink", "{}", kNoUser, false},  // before the link check
      {"getIdToken", "{}", kNoUser, true},
      {"getIdTokenResult", R"({"forceRefresh":true})", kNoUser, true},
      {"sendEmailVerification", "{}", kNoUser, true},
      {"verifyBeforeUpdateEmail", R"({"newEmail":"n@b.c"})", kNoUser, true},
      {"verifyBeforeUpdateEmail", "{}", "reject: newEmail must be provided.", false},
  };
  for (const auto& c : cases) {
    // A plain harness is used here instead of signedIn, because these cases need the client to
    // have no user.
    PluginHarness harness;
    harness.client().calls.clear();
    // Starting without a user can write the very line looked for below, so lines from set-up must
    // go before the call, or an unlogged row could appear to be logged.
    harness.log().clear();
    auto answer = harness.call(c.method, JSObject::parse(c.options));
    EXPECT_EQ(answer->text(), c.expected) << c.method << " " << c.options;
    EXPECT_EQ(harness.log().contains("[ FirebaseAuthentication ]  No user is signed in."), c.logged)
        << c.method;
    // Each row has to stop before the client is involved, whether it was the option or the user
    // that was missing.
    EXPECT_TRUE(harness.client().calls.empty()) << c.method;
  }
}

}  // namespace
