/*
 * Works out the preferred languages on each call: an installed override wins, otherwise the
 * environment is read afresh. One mutex guards the override for both reading and replacing.
 */
#include "platform/locale.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex& languagesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::vector<std::string>>& languagesOverride() {
  static std::optional<std::vector<std::string>> languages;
  return languages;
}

// With LANGUAGE=fr:de_CH and LANG=de_CH.UTF-8 the result is fr, de-CH: the list comes first, and
// the locale's own tag is dropped as a duplicate.
std::vector<std::string> languagesFromEnvironment() {
  std::vector<std::string> languages;
  auto add = [&](std::string_view setting) {
    auto tag = languageTagOfLocale(setting);
    if (tag && std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
      languages.push_back(*tag);
    }
  };
  // LANGUAGE is a colon-separated priority list; it counts only with a real locale behind it.
  const char* locale = nullptr;
  // The first non-empty variable decides, even when it names no language: LC_ALL=C hides
  // LANG=de_DE, LANGUAGE is then ignored, and the result is "en".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  const char* list = std::getenv("LANGUAGE");
  if (list && locale && languageTagOfLocale(locale)) {
    std::string_view rest(list);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      add(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (locale) add(locale);
  if (languages.empty()) languages.push_back("en");
  return languages;
}

}  // namespace

std::optional<std::string> languageTagOfLocale(std::string_view setting) {
  // Cuts the encoding and modifier before the comparison, so "C.UTF-8" counts as "C".
  setting = setting.substr(0, setting.find_first_of(".@"));
  if (setting.empty() || setting == "C" || setting == "POSIX") return std::nullopt;
  std::string tag(setting);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::vector<std::string> preferredLanguages() {
  std::lock_guard lock(languagesMutex());
  if (languagesOverride()) return *languagesOverride();
  return languagesFromEnvironment();
}

void setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
  std::lock_guard lock(languagesMutex());
  languagesOverride() = std::move(languages);
}

}  // namespace platform
