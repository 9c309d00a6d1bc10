// The app bundle read from its folder: Info.plist in both property-list formats, malformed files,
// URL schemes, localizations and resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log/log_capture.h"
#include "platform/bundle.h"
#include "platform/locale.h"
#include "tests/support/property_list_writer.h"
#include "tests/support/scratch_folder.h"

namespace {

using platform::Bundle;
using platform::Json;
using testing_support::PlistFormat;
using testing_support::ScratchFolder;

// Mixes usable and unusable URL types: the number 7 among the schemes, the entry without schemes
// and the entry that is no dictionary must all be skipped, which leaves three schemes in their
// order in the file.
Json demoInfo() {
  return {
      {"CFBundleIdentifier", "dev.example.app"},
      {"CFBundleURLTypes",
       Json::array({{{"CFBundleURLSchemes", {"com.googleusercontent.apps.123-abc", 7, "example"}}},
                    {{"CFBundleURLName", "no schemes here"}},
                    "not a dictionary",
                    {{"CFBundleURLSchemes", {"second"}}}})},
      {"Count", 42},
      {"Negative", -3},
      {"Ratio", 0.5},
      {"Enabled", false},
      {"Blob", Json::binary({0x00, 0xff, 0x10})},
  };
}

class BundleFormatTest : public testing::TestWithParam<PlistFormat> {};

TEST_P(BundleFormatTest, ReadsIdentityAndEveryValueKind) {
  ScratchFolder folder;
  testing_support::writePropertyList(folder.path() / "Info.plist", demoInfo(), GetParam());

  Bundle bundle = Bundle::atPath(folder.path());

  EXPECT_EQ(bundle.bundleIdentifier(), "dev.example.app");
  EXPECT_EQ(bundle.urlSchemes(),
            (std::vector<std::string>{"com.googleusercontent.apps.123-abc", "example", "second"}));
  const Json& info = bundle.infoDictionary();
  EXPECT_EQ(info["Count"], 42);
  EXPECT_EQ(info["Negative"], -3);
  EXPECT_EQ(info["Ratio"], 0.5);
  EXPECT_EQ(info["Enabled"], false);
  ASSERT_TRUE(info["Blob"].is_binary());
  EXPECT_EQ(info["Blob"].get_binary(), Json::binary_t({0x00, 0xff, 0x10}));
}

INSTANTIATE_TEST_SUITE_P(BothFormats, BundleFormatTest,
                         testing::Values(PlistFormat::kXml, PlistFormat::kBinary));

// 978307200 is the distance in seconds from the start of 1970 to the start of 2001. The second
// date, on a leap day, lies 6998 days and 45015 seconds later: 978307200 + 604627200 + 45015 =
// 1582979415.
TEST(PropertyListTest, DatesBecomeSecondsSinceTheUnixEpoch) {
  ScratchFolder folder;
  auto path = folder.write("dates.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Start</key><date>2001-01-01T00:00:00Z</date>
  <key>Later</key><date>2020-02-29T12:30:15Z</date>
</dict></plist>)");

  auto value = platform::readPropertyList(path);

  ASSERT_TRUE(value.has_value());
  EXPECT_DOUBLE_EQ((*value)["Start"].get<double>(), 978307200.0);
  EXPECT_DOUBLE_EQ((*value)["Later"].get<double>(), 1582979415.0);
}

TEST(PropertyListTest, TextThatIsNotUtf8StaysWritable) {
  ScratchFolder folder;
  auto path = folder.write("text.plist", std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Name</key><string>caf)") +
                                             "\xe9" + R"(</string></dict></plist>)");

  auto value = platform::readPropertyList(path);

  ASSERT_TRUE(value.has_value());
  // The lone byte 0xe9 is not valid UTF-8 and dump() throws on such a string, so the reader has to
  // have replaced or dropped it. Only the prefix is checked below, which leaves open what took its
  // place.
  EXPECT_NO_THROW((void)value->dump());
  EXPECT_EQ((*value)["Name"].get<std::string>().rfind("caf", 0), 0u);
}

TEST(PropertyListTest, NestingBeyondAnyRealFileIsRefusedNotCrashedOn) {
  ScratchFolder folder;
  std::string deep = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
  for (int i = 0; i < 400; ++i) deep += "<array>";
  for (int i = 0; i < 400; ++i) deep += "</array>";
  deep += "</plist>";

  EXPECT_EQ(platform::readPropertyList(folder.write("deep.plist", deep)), std::nullopt);
}

// A binary property list of one dictionary entry whose key and value are given as raw object
// bytes (a marker byte and its payload), so that texts libplist would never write can be made.
std::string binaryEntry(const std::string& key, const std::string& value) {
  std::string bytes = "bplist00";
  const std::size_t dict = bytes.size();
  bytes += std::string("\xd1\x01\x02", 3);
  const std::size_t keyAt = bytes.size();
  bytes += key;
  const std::size_t valueAt = bytes.size();
  bytes += value;
  const std::size_t table = bytes.size();
  // Each offset takes one byte, and the table's own position below has to fit in one too, so the
  // two objects must be short enough for the table to start below 256. With a 7-byte key and a
  // 2-byte value the offsets are 8, 11 and 18 and the table starts at 20.
  for (const std::size_t offset : {dict, keyAt, valueAt}) bytes += static_cast<char>(offset);
  bytes += std::string(6, '\0') + "\x01\x01";                       // offset and reference sizes
  bytes += std::string(7, '\0') + "\x03" + std::string(8, '\0');    // three objects, top is 0
  bytes += std::string(7, '\0') + static_cast<char>(table);
  return bytes;
}
// UTF-16 text "é" NUL "b" and ASCII "x", as binary property-list objects.
const std::string kUtf16WithNul("\x63\x00\xe9\x00\x00\x00\x62", 7);
const std::string kAscii("\x51x", 2);

// Arrays `levels` deep in the binary form: each one refers `references` times to the next.
std::string chainedBinaryArrays(std::uint32_t levels, int references) {
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  const auto big = [&bytes](std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
      bytes += static_cast<char>((value >> shift) & 0xff);
  };
  for (std::uint32_t i = 0; i < levels; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    if (i + 1 < levels) {
      // The low half of the marker byte holds the number of references, so references has to stay
      // below 15, the value that announces a separate length. Each reference is the four-byte
      // index of the next array, and the last level is an empty array that ends the chain.
      bytes += static_cast<char>(0xa0 + references);
      for (int r = 0; r < references; ++r) big(i + 1, 4);
    } else {
      bytes += '\xa0';
    }
  }
  const std::size_t table = bytes.size();
  for (const auto offset : offsets) big(offset, 4);
  // Offsets and references are four bytes wide because 110000 levels need more than the 65536
  // numbers that two bytes give.
  bytes += std::string(6, '\0') + "\x04\x04";
  big(levels, 8);
  big(0, 8);
  big(table, 8);
  return bytes;
}

struct MalformedInfo {
  const char* name;
  std::optional<std::string> contents;  // nothing: no Info.plist at all
  const char* logFragment;
};
void PrintTo(const MalformedInfo& test, std::ostream* out) { *out << test.name; }

class MalformedInfoTest : public testing::TestWithParam<MalformedInfo> {};

// Whatever is wrong with the file, the bundle comes out like one with no Info.plist: no
// identifier, no schemes and an empty object as its dictionary. The capture starts before atPath
// because the single line is expected from there.
TEST_P(MalformedInfoTest, GivesOneClearLineAndAnEmptyIdentity) {
  ScratchFolder folder;
  if (GetParam().contents) folder.write("Info.plist", *GetParam().contents);
  platform::LogCapture log;

  Bundle bundle = Bundle::atPath(folder.path());

  EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
  EXPECT_TRUE(bundle.urlSchemes().empty());
  EXPECT_EQ(bundle.infoDictionary(), Json::object());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find(GetParam().logFragment), std::string::npos) << log.lines()[0];
  EXPECT_EQ(log.lines()[0].rfind("[bundle] ", 0), 0u);
}

// TruncatedBinary ends right after the dictionary object, at 8 + 3 = 11 bytes, before any key,
// value or trailer. DeepBinary comes to 990036 bytes, below the 1048576 that LargerThanAMebibyte
// exceeds, so its depth is tested and not its size. SharedObjectsExpanding has 552 bytes and 40
// levels, so neither size nor depth stands out; what grows is the number of values once shared
// arrays are expanded.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedInfoTest,
    testing::Values(
        MalformedInfo{"Missing", std::nullopt, "No Info.plist in"},
        MalformedInfo{"Empty", "", "is not a readable property list"},
        MalformedInfo{"NotAPlist", "CFBundleIdentifier = dev.example.app", "is not a readable"},
        MalformedInfo{"TruncatedXml",
                      R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier)",
                      "is not a readable property list"},
        MalformedInfo{"TruncatedBinary", std::string("bplist00\xd1\x01\x02", 11),
                      "is not a readable property list"},
        // libplist aborts when asked for such a text the usual way.
        MalformedInfo{"NulInXmlString",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a" +
                          std::string(1, '\0') + "b</string></dict></plist>",
                      "is not a readable property list"},
        MalformedInfo{"NulInBinaryKey", binaryEntry(kUtf16WithNul, kAscii),
                      "is not a readable property list"},
        MalformedInfo{"NulInBinaryString", binaryEntry(kAscii, kUtf16WithNul),
                      "is not a readable property list"},
        // Nesting that libplist's recursive reader cannot survive on an ordinary stack.
        MalformedInfo{"DeepBinary", chainedBinaryArrays(110000, 1), "is not a readable property list"},
        MalformedInfo{"DeepXml",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>" +
                          [] {
                            // 65000 pairs of 7 and 8 characters come to 975000 bytes, which keeps
                            // this text below 1 MiB as well, so that its depth and not its size is
                            // put to the test.
                            std::string deep;
                            for (int i = 0; i < 65000; ++i) deep += "<array>";
                            for (int i = 0; i < 65000; ++i) deep += "</array>";
                            return deep;
                          }() + "</dict></plist>",
                      "is not a readable property list"},
        // Each array names the next one twice: 2^40 values from a few hundred bytes.
        MalformedInfo{"SharedObjectsExpanding", chainedBinaryArrays(40, 2),
                      "is not a readable property list"},
        MalformedInfo{"LargerThanAMebibyte",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>" +
                          std::string(1 << 20, 'x') + "</string></dict></plist>",
                      "is not a readable property list"},
        MalformedInfo{
            "ArrayRoot",
            R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)",
            "does not hold a dictionary"}),
    [](const auto& test) { return std::string(test.param.name); });

// The main bundle is one setting for the process, so it is cleared both before the first check and
// at the end. After setMain(nullptr), main() still gives a bundle that can be asked, only without
// identifier and path.
TEST(BundleTest, TheMainBundleIsEmptyUntilSet) {
  Bundle::setMain(nullptr);
  EXPECT_EQ(Bundle::main()->bundleIdentifier(), std::nullopt);
  EXPECT_TRUE(Bundle::main()->bundlePath().empty());

  ScratchFolder folder;
  testing_support::writePropertyList(folder.path() / "Info.plist",
                                     {{"CFBundleIdentifier", "dev.example.main"}},
                                     PlistFormat::kXml);
  Bundle::setMain(std::make_shared<Bundle>(Bundle::atPath(folder.path())));
  EXPECT_EQ(Bundle::main()->bundleIdentifier(), "dev.example.main");
  Bundle::setMain(nullptr);
}

TEST(BundleTest, FindsResourcesByNameAndType) {
  ScratchFolder folder;
  folder.write("GoogleService-Info.plist", "x");
  folder.write("public/index.html", "x");
  // A directory whose name fits a request below; it must not be found, because only files count as
  // resources here.
  std::filesystem::create_directories(folder.path() / "folder.plist");
  Bundle bundle = Bundle::atPath(folder.path());

  EXPECT_EQ(bundle.pathForResource("GoogleService-Info", "plist"),
            folder.path() / "GoogleService-Info.plist");
  EXPECT_EQ(bundle.pathForResource("public/index.html", ""), folder.path() / "public/index.html");
  EXPECT_EQ(bundle.pathForResource("GoogleService-Info", "json"), std::nullopt);
  EXPECT_EQ(bundle.pathForResource("folder", "plist"), std::nullopt);
  EXPECT_EQ(Bundle().pathForResource("GoogleService-Info", "plist"), std::nullopt);
}

struct LocalizationCase {
  const char* name;
  std::vector<std::string> languages;
  std::vector<std::string> expected;
};
void PrintTo(const LocalizationCase& test, std::ostream* out) { *out << test.name; }

class PreferredLocalizationTest : public testing::TestWithParam<LocalizationCase> {};

// The list of localizations has those of CFBundleLocalizations first and then the .lproj folders,
// with Base left out. Having de only as a folder and pt-BR only in Info.plist shows that both
// sources are used.
TEST_P(PreferredLocalizationTest, PicksTheFirstPreferredLanguageTheBundleHas) {
  ScratchFolder folder;
  testing_support::writePropertyList(
      folder.path() / "Info.plist",
      {{"CFBundleDevelopmentRegion", "en"}, {"CFBundleLocalizations", {"en", "pt-BR"}}},
      PlistFormat::kXml);
  std::filesystem::create_directories(folder.path() / "de.lproj");
  std::filesystem::create_directories(folder.path() / "Base.lproj");
  Bundle bundle = Bundle::atPath(folder.path());

  EXPECT_EQ(bundle.localizations(), (std::vector<std::string>{"en", "pt-BR", "de"}));
  EXPECT_EQ(bundle.preferredLocalizations(GetParam().languages), GetParam().expected);
}

// A region that the bundle lacks does not rule out the language. For {fr, pt-PT}, fr matches
// nothing and pt-PT comes down to pt-BR. For {de-CH, en} the answer is de alone, though en exists
// too. With no match, or no languages at all, the development region en is used.
INSTANTIATE_TEST_SUITE_P(
    Languages, PreferredLocalizationTest,
    testing::Values(LocalizationCase{"Exact", {"de"}, {"de"}},
                    LocalizationCase{"RegionFallsBackToLanguage", {"de-CH", "en"}, {"de"}},
                    LocalizationCase{"RegionMatchedWithoutCase", {"pt_br"}, {"pt-BR"}},
                    LocalizationCase{"FirstLanguageTheBundleHas", {"fr", "pt-PT"}, {"pt-BR"}},
                    LocalizationCase{"NoneMatchGivesTheDevelopmentRegion", {"ja"}, {"en"}},
                    LocalizationCase{"NoLanguages", {}, {"en"}}),
    [](const auto& test) { return std::string(test.param.name); });

// An empty bundle has no development region to fall back on either, so the answer is an empty
// list.
TEST(PreferredLocalizationTest, ABundleWithoutLocalizationsHasNone) {
  EXPECT_TRUE(Bundle().preferredLocalizations({"en"}).empty());
}

}  // namespace

namespace {

TEST(PreferredLanguagesTest, ComeFromTheLocaleSettingsUnlessSet) {
  struct Case {
    const char* language;  // LANGUAGE, or null to unset it
    const char* lang;      // LANG, or null to unset it
    std::vector<std::string> expected;
  };
  // The entries of LANGUAGE come first and LANG last, with encoding and modifier cut off and the
  // underscore turned into a hyphen: fr_FR:de with de_CH.UTF-8@euro gives fr-FR, de, de-CH. When
  // LANG is C, POSIX or unset the answer is en, and for C this holds even though LANGUAGE names
  // fr_FR.
  const Case cases[] = {
      {nullptr, "de_CH.UTF-8", {"de-CH"}},
      {"fr_FR:de", "de_CH.UTF-8@euro", {"fr-FR", "de", "de-CH"}},
      {"fr_FR", "C", {"en"}},
      {nullptr, "POSIX", {"en"}},
      {nullptr, nullptr, {"en"}},
  };
  // Both take precedence over LANG in the POSIX rules, so a value from the machine running the
  // tests could hide what the cases set.
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lang ? test.lang : "no LANG");
    test.language ? setenv("LANGUAGE", test.language, 1) : unsetenv("LANGUAGE");
    test.lang ? setenv("LANG", test.lang, 1) : unsetenv("LANG");
    EXPECT_EQ(platform::preferredLanguages(), test.expected);
  }
  // The environment still stands as the last case left it, which gives en, so ja can only come
  // from the override. Passing nullopt afterwards takes the override away again for later tests.
  platform::setPreferredLanguages(std::vector<std::string>{"ja"});
  EXPECT_EQ(platform::preferredLanguages(), std::vector<std::string>{"ja"});
  platform::setPreferredLanguages(std::nullopt);
}

}  // namespace
