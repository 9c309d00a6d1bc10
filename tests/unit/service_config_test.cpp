// The service configuration file: building the default options from the main bundle's
// "GoogleService-Info.plist", the bundle ID and app ID checks with their log lines, the refusal of
// a malformed app ID, and the callback scheme of the hosted pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bridge/logger.h"
#include "platform/bundle.h"
#include "service/app/default_core_app.h"
#include "service/callback_scheme.h"
#include "tests/support/property_list_writer.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::Json;
using service::DefaultCoreApp;
using service::Options;
using testing_support::PlistFormat;
using testing_support::ScratchFolder;

// Builds small app bundles on disk, configures a core app from them and compares the log lines and
// the outcome. The fixture's client factory records the options it gets and returns no client, so
// a test can see whether configuration got that far without a real client. Options come either
// from the test directly or from the plist in the bundle, which the app reads once and keeps. The
// callback scheme tests at the end need no fixture, as they check plain functions of the options
// and the registered schemes.
constexpr char kValidAppId[] = "1:123456789012:ios:0a1b2c3d4e5f";
constexpr char kConfigurationFails[] =
    "Configuration fails. It may be caused by an invalid GOOGLE_APP_ID in GoogleService-Info.plist "
    "or set in the customized options.";

// Gives the complete line, because the tests compare whole log lines and a change of wording on
// one side only would fail them.
std::string invalidAppIdLine(const std::string& expectedBundleId) {
  return "[core][I-COR000009] The GOOGLE_APP_ID either in the plist file "
         "'GoogleService-Info.plist' or the one set in the customized options is invalid. If you "
         "are using the plist file, use the iOS version of bundle identifier to download the file, "
         "and do not manually edit the GOOGLE_APP_ID. You may change your app's bundle identifier "
         "to '" +
         expectedBundleId +
         "'. Or you can download a new configuration file that matches your bundle identifier from "
         "https://console.firebase.google.com/ and replace the current one.";
}

// An app bundle in a scratch folder, with the app's core app.
class CoreAppTest : public testing::Test {
 protected:
  // The folder name is more than a label: a bundle ending in ".appex" is treated as an extension
  // in the bundle ID check. Info.plist is written before the bundle is opened on the folder.
  std::shared_ptr<platform::Bundle> makeBundle(const Json& info,
                                               const std::string& folderName = "App.app") {
    testing_support::writePropertyList(scratch_.path() / folderName / "Info.plist", info,
                                       PlistFormat::kXml);
    return std::make_shared<platform::Bundle>(
        platform::Bundle::atPath(scratch_.path() / folderName));
  }

  // The factory holds a pointer to the fixture, so the app must not outlive it. Returning no
  // client still counts as a successful configuration.
  DefaultCoreApp makeApp(std::shared_ptr<const platform::Bundle> bundle) {
    return DefaultCoreApp(std::move(bundle), [this](const Options& options) {
      factoryCalls_.push_back(options);
      return std::unique_ptr<service::AuthClient>();
    });
  }

  static Options optionsWith(Json dictionary) { return Options{std::move(dictionary)}; }

  ScratchFolder scratch_;
  // Shows how often the factory ran and with which options. It stays empty when an app ID is
  // refused, since the check comes first.
  std::vector<Options> factoryCalls_;
  // Captures from the start of each test, so comparing lines() also proves that nothing else was
  // logged. Tests that look at a later step clear it first.
  platform::LogCapture log_;
};

struct AppIdCase {
  const char* name;
  std::optional<std::string> appId;  // nothing: no GOOGLE_APP_ID key
  bool accepted;
  // The version as the log line has to show it, or nothing when no such line is expected.
  std::optional<std::string> unknownVersion;
};
// GoogleTest finds this function by its name and signature and prints the case name in failure
// messages, not the raw bytes of the struct.
void PrintTo(const AppIdCase& test, std::ostream* out) { *out << test.name; }

class AppIdCheckTest : public CoreAppTest, public testing::WithParamInterface<AppIdCase> {};

TEST_P(AppIdCheckTest, AcceptsOrRefusesTheConfigurationWithItsLogLines) {
  const auto& test = GetParam();
  // The bundle ID matches the one in Info.plist, so the line about different bundle IDs cannot mix
  // with the app ID lines.
  Json dictionary = {{"API_KEY", "key"}, {"BUNDLE_ID", "dev.example.app"}};
  // Leaving the key out is a case of its own, apart from an empty app ID. Both are refused.
  if (test.appId) dictionary["GOOGLE_APP_ID"] = *test.appId;
  auto app = makeApp(makeBundle({{"CFBundleIdentifier", "dev.example.app"}}));

  auto refusal = app.configure(optionsWith(dictionary));

  std::vector<std::string> expectedLines;
  if (test.unknownVersion) {
    expectedLines.push_back("[core][I-COR000010] Unknown GOOGLE_APP_ID version: " +
                            *test.unknownVersion);
  }
  if (test.accepted) {
    EXPECT_TRUE(refusal.ok());
    EXPECT_TRUE(app.hasDefaultApp());
    ASSERT_EQ(factoryCalls_.size(), 1u);
    EXPECT_EQ(factoryCalls_[0].dictionary, dictionary);
  } else {
    ASSERT_FALSE(refusal.ok());
    EXPECT_EQ(refusal.error().message, kConfigurationFails);
    // Marks the refusal as coming from the configuration and not from the authentication client.
    EXPECT_FALSE(refusal.error().fromClient);
    EXPECT_FALSE(app.hasDefaultApp());
    EXPECT_TRUE(factoryCalls_.empty());
    expectedLines.push_back(invalidAppIdLine("dev.example.app"));
  }
  // An accepted version 1 ID expects an empty list, so it has to pass without any log line.
  EXPECT_EQ(log_.lines(), expectedLines);
}

// The text before the first colon is the version and has to be decimal. Version 1 is checked in
// full: four parts, a decimal project number, "ios" and a hex part that is not empty, in either
// case. The other versions pass whatever follows and are only logged, so "10:123:web:zz" is
// accepted with version "10", while "1" without a colon is refused.
INSTANTIATE_TEST_SUITE_P(
    AppIds, AppIdCheckTest,
    testing::Values(
        AppIdCase{"Version1Ios", kValidAppId, true, std::nullopt},
        AppIdCase{"Version1UpperCaseHex", "1:1:ios:ABCDEF09", true, std::nullopt},
        AppIdCase{"Android", "1:123456789012:android:0a1b2c3d4e5f", false, std::nullopt},
        AppIdCase{"LastPartNotHex", "1:123456789012:ios:0a1b2cxyz", false, std::nullopt},
        AppIdCase{"LastPartEmpty", "1:123456789012:ios:", false, std::nullopt},
        AppIdCase{"FiveParts", "1:123456789012:ios:0a1b:2c3d", false, std::nullopt},
        AppIdCase{"ProjectNumberNotDecimal", "1:12345678901x:ios:0a1b", false, std::nullopt},
        AppIdCase{"ProjectNumberEmpty", "1::ios:0a1b", false, std::nullopt},
        AppIdCase{"Version2", "2:whatever follows", true, "2"},
        AppIdCase{"Version2Empty", "2:", true, "2"},
        AppIdCase{"Version10", "10:123:web:zz", true, "10"},
        AppIdCase{"VersionNotDecimal", "v1:123456789012:ios:0a1b", false, std::nullopt},
        AppIdCase{"NoVersion", ":123456789012:ios:0a1b", false, std::nullopt},
        AppIdCase{"NoColon", "1", false, std::nullopt}, AppIdCase{"Empty", "", false, std::nullopt},
        AppIdCase{"Missing", std::nullopt, false, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CoreAppTest, ADifferentBundleIdOnlyLogsAndConfigurationGoesOn) {
  auto app = makeApp(makeBundle({{"CFBundleIdentifier", "dev.example.other"}}));

  auto refusal = app.configure(
      optionsWith({{"GOOGLE_APP_ID", kValidAppId}, {"BUNDLE_ID", "dev.example.app"}}));

  EXPECT_TRUE(refusal.ok());
  EXPECT_TRUE(app.hasDefaultApp());
  // The identifier suggested in the message is the one from the options, "dev.example.app", not
  // the one the bundle has now.
  EXPECT_EQ(
      log_.lines(),
      std::vector<std::string>{
          "[core][I-COR000008] The project's Bundle ID is inconsistent with either the Bundle "
          "ID in 'GoogleService-Info.plist', or the Bundle ID in the options if you are using "
          "a customized options. To ensure that everything can be configured correctly, you "
          "may need to make the Bundle IDs consistent. To continue with this plist file, you "
          "may change your app's bundle identifier to 'dev.example.app'. Or you can download "
          "a new configuration file that matches your bundle identifier from "
          "https://console.firebase.google.com/ and replace the current one."});
}

TEST_F(CoreAppTest, BundleIdChecksOfExtensionsMissingIdsAndTheConsoleSetting) {
  struct Case {
    const char* folder;
    std::optional<std::string> identifier;
    std::optional<std::string> bundleId;
    bool logged;
  };
  // An extension may have exactly one part more than the configured ID: "dev.example.app.share"
  // without its last part matches, but "dev.example.app.share.more" leaves "dev.example.app.share"
  // and is logged. A file without a bundle ID skips the check, an app without an identifier does
  // not, and letter case counts.
  const Case cases[] = {
      {"Same.app", "dev.example.app", "dev.example.app", false},
      {"NoBundleIdInFile.app", "dev.example.app", std::nullopt, false},
      {"Share.appex", "dev.example.app.share", "dev.example.app", false},
      {"NotAnExtension.app", "dev.example.app.share", "dev.example.app", true},
      {"Deeper.appex", "dev.example.app.share.more", "dev.example.app", true},
      {"NoIdentifier.app", std::nullopt, "dev.example.app", true},
      {"CaseDiffers.app", "dev.example.App", "dev.example.app", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.folder);
    // The log is shared by the loop, so a line from one case would otherwise count for the next.
    log_.clear();
    Json info = Json::object();
    if (test.identifier) info["CFBundleIdentifier"] = *test.identifier;
    Json dictionary = {{"GOOGLE_APP_ID", kValidAppId}};
    if (test.bundleId) dictionary["BUNDLE_ID"] = *test.bundleId;
    // An empty factory is allowed: the app is configured and has no client. The settings replace
    // the console address, which must then appear in the log line.
    DefaultCoreApp app(makeBundle(info, test.folder), nullptr,
                       service::CoreAppSettings{"https://console.example.test/"});

    EXPECT_TRUE(app.configure(optionsWith(dictionary)).ok());

    EXPECT_EQ(log_.contains("[core][I-COR000008]"), test.logged);
    if (test.logged) {
      EXPECT_TRUE(log_.contains("from https://console.example.test/ and replace"));
    }
    EXPECT_EQ(app.auth(), nullptr);
  }
}

TEST_F(CoreAppTest, TheDefaultAppIsConfiguredOnlyOnce) {
  auto app = makeApp(makeBundle({{"CFBundleIdentifier", "dev.example.app"}}));
  // The bundle ID is wrong on purpose, so the first call logs a line. Only then does a silent
  // second call prove that the checks were skipped.
  auto options = optionsWith({{"GOOGLE_APP_ID", kValidAppId}, {"BUNDLE_ID", "dev.example.other"}});

  EXPECT_TRUE(app.configure(options).ok());
  log_.clear();
  auto second = app.configure(options);

  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "The default app has already been configured.");
  EXPECT_EQ(factoryCalls_.size(), 1u);
  EXPECT_TRUE(log_.lines().empty()) << "the checks are not repeated";
  // The refused second call must leave the options of the first in place.
  EXPECT_EQ(app.options()->dictionary, options.dictionary);
}

TEST_F(CoreAppTest, AFailingClientFactoryLeavesAConfiguredAppWithoutClient) {
  DefaultCoreApp app(makeBundle({{"CFBundleIdentifier", "dev.example.app"}}),
                     [](const Options&) -> std::unique_ptr<service::AuthClient> {
                       // The exception must not leave configure(). Its text ends up in the log
                       // line, and the app counts as configured without a client.
                       throw std::runtime_error("API_KEY is missing");
                     });

  // With no bundle ID in the options, the bundle ID check adds no line of its own.
  EXPECT_TRUE(app.configure(optionsWith({{"GOOGLE_APP_ID", kValidAppId}})).ok());

  EXPECT_TRUE(app.hasDefaultApp());
  EXPECT_EQ(app.auth(), nullptr);
  EXPECT_TRUE(
      log_.contains("[core] The authentication client could not be created: API_KEY is missing"));
}

struct FileCase {
  const char* name;
  std::optional<std::string> contents;  // nothing: no file
  const char* logLine;
};
void PrintTo(const FileCase& test, std::ostream* out) { *out << test.name; }

class ConfigurationFileTest : public CoreAppTest, public testing::WithParamInterface<FileCase> {};

TEST_P(ConfigurationFileTest, GivesNoOptionsAndOneLogLineOnlyOnce) {
  auto bundle = makeBundle({{"CFBundleIdentifier", "dev.example.app"}});
  // The file is added after the bundle was opened, which works because it is looked for only when
  // the default options are asked for.
  if (GetParam().contents) scratch_.write("App.app/GoogleService-Info.plist", *GetParam().contents);
  auto app = makeApp(bundle);

  EXPECT_EQ(app.defaultOptions(), std::nullopt);
  // The failed read is remembered too. Reading again on the second call would log the line twice
  // and fail the comparison below.
  EXPECT_EQ(app.defaultOptions(), std::nullopt);

  EXPECT_EQ(log_.lines(), std::vector<std::string>{GetParam().logLine});
  EXPECT_FALSE(app.hasDefaultApp());
}

// A missing file has its own message. A readable list whose root is an array or a string, and text
// that is no property list, share the other one.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigurationFileTest,
    testing::Values(
        FileCase{"Missing", std::nullopt,
                 "[core][I-COR000012] Could not locate configuration file: "
                 "'GoogleService-Info.plist'."},
        FileCase{"ArrayRoot",
                 testing_support::propertyListBytes(Json::array({"API_KEY"}), PlistFormat::kBinary),
                 "[core][I-COR000011] The configuration file is not a dictionary: "
                 "'GoogleService-Info.plist'."},
        FileCase{"StringRoot", testing_support::propertyListBytes("API_KEY", PlistFormat::kXml),
                 "[core][I-COR000011] The configuration file is not a dictionary: "
                 "'GoogleService-Info.plist'."},
        FileCase{"NotAPropertyList", "API_KEY=demo",
                 "[core][I-COR000011] The configuration file is not a dictionary: "
                 "'GoogleService-Info.plist'."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CoreAppTest, DefaultOptionsAreReadOnceFromEitherFormatAndKept) {
  for (auto format : {PlistFormat::kXml, PlistFormat::kBinary}) {
    auto bundle = makeBundle({{"CFBundleIdentifier", "dev.example.app"}});
    // Includes a boolean, so the comparison of the whole dictionary shows that values other than
    // text survive the reading in both formats.
    const Json file = {{"API_KEY", "demo-api-key"},
                       {"GOOGLE_APP_ID", kValidAppId},
                       {"CLIENT_ID", "123-abc.apps.googleusercontent.com"},
                       {"PROJECT_ID", "demo-authshell"},
                       {"IS_MEASUREMENT_ENABLED", false}};
    const auto path = scratch_.path() / "App.app" / "GoogleService-Info.plist";
    testing_support::writePropertyList(path, file, format);
    // The options are kept in the app, so each format needs a new app to be read at all.
    auto app = makeApp(bundle);

    auto options = app.defaultOptions();
    // Changes the file between the two calls. The second call must still give "demo-api-key",
    // which shows that it did not go back to the disk.
    testing_support::writePropertyList(path, {{"API_KEY", "changed"}}, format);
    auto again = app.defaultOptions();

    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->dictionary, file);
    EXPECT_EQ(options->apiKey(), "demo-api-key");
    EXPECT_EQ(options->clientId(), "123-abc.apps.googleusercontent.com");
    EXPECT_EQ(options->projectId(), "demo-authshell");
    EXPECT_EQ(options->bundleId(), std::nullopt);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->apiKey(), "demo-api-key");
  }
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CoreAppTest, TheDemoBundleConfiguresSilentlyAndCallsBackOnItsReversedClientId) {
  // Uses the bundle from the source tree, so this test fails when that bundle's IDs, schemes or
  // configuration file stop agreeing with each other.
  auto bundle = std::make_shared<platform::Bundle>(
      platform::Bundle::atPath(std::filesystem::path(AUTHSHELL_SOURCE_DIR) / "bundle"));
  auto app = makeApp(bundle);

  auto options = app.defaultOptions();
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(app.configure(*options).ok());

  // The message is built only when the expectation fails, which means there is a line, so the
  // index 0 exists whenever it is read.
  EXPECT_TRUE(log_.lines().empty()) << log_.lines()[0];
  EXPECT_EQ(options->projectId(), "demo-authshell");
  EXPECT_TRUE(options->apiKey().has_value());
  auto scheme = service::callbackScheme(*options, bundle->urlSchemes());
  EXPECT_TRUE(scheme.usingClientIdScheme);
  EXPECT_EQ(scheme.scheme, service::reversedClientId(*options->clientId()));
  // The file also states the reversed ID itself, and it has to be the same as the one derived from
  // the client ID.
  EXPECT_EQ(options->value("REVERSED_CLIENT_ID"), scheme.scheme);
}

TEST(CallbackSchemeTest, ReversedClientIdWhenRegisteredInAnyCaseElseTheAppIdScheme) {
  struct Case {
    const char* name;
    Json dictionary;
    std::vector<std::string> registered;
    std::string scheme;
    bool usingClientId;
  };
  // The registered schemes are compared whole and without regard to case, but the result keeps the
  // spelling derived from the client ID. Otherwise the scheme is "app-" and the app ID with its
  // colons turned into hyphens, so "2:x:y" gives "app-2-x-y". A client ID that is not text counts
  // as missing, even with "5" registered.
  const Case cases[] = {
      {"RegisteredInUpperCase",
       {{"CLIENT_ID", "123-abc.apps.googleusercontent.com"}, {"GOOGLE_APP_ID", kValidAppId}},
       {"other", "COM.GOOGLEUSERCONTENT.APPS.123-ABC"},
       "com.googleusercontent.apps.123-abc",
       true},
      {"NotRegistered",
       {{"CLIENT_ID", "123-abc.apps.googleusercontent.com"}, {"GOOGLE_APP_ID", kValidAppId}},
       {"com.googleusercontent.apps.123-abcd"},
       "app-1-123456789012-ios-0a1b2c3d4e5f",
       false},
      {"WithoutClientId",
       {{"GOOGLE_APP_ID", kValidAppId}},
       {"com.googleusercontent.apps.123-abc"},
       "app-1-123456789012-ios-0a1b2c3d4e5f",
       false},
      {"ClientIdNotAString",
       {{"CLIENT_ID", 5}, {"GOOGLE_APP_ID", "2:x:y"}},
       {"5"},
       "app-2-x-y",
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto scheme = service::callbackScheme(Options{test.dictionary}, test.registered);
    EXPECT_EQ(scheme.scheme, test.scheme);
    EXPECT_EQ(scheme.usingClientIdScheme, test.usingClientId);
  }
}

TEST(CallbackSchemeTest, ReversesTheDotSeparatedParts) {
  EXPECT_EQ(service::reversedClientId("123-abc.apps.googleusercontent.com"),
            "com.googleusercontent.apps.123-abc");
  EXPECT_EQ(service::reversedClientId("a.b.c.d"), "d.c.b.a");
  EXPECT_EQ(service::reversedClientId("single"), "single");
  // Empty parts are kept: "a", "", "b", "" reversed and joined again gives ".b..a", so the number
  // of dots stays the same.
  EXPECT_EQ(service::reversedClientId("a..b."), ".b..a");
  EXPECT_EQ(service::reversedClientId(""), "");
}

}  // namespace
