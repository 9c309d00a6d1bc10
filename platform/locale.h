// The device's language settings: its preferred languages, best first, as BCP 47 tags ("de-CH").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Read from the process's locale settings (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG) unless set
// with `setPreferredLanguages`; ["en"] when none of them names a language.
std::vector<std::string> preferredLanguages();
// Replaces the device's preferred languages (for tests); nothing restores the locale settings.
void setPreferredLanguages(std::optional<std::vector<std::string>> languages);

// The tag of a locale setting ("de_CH.UTF-8@euro" gives "de-CH"); nothing for "C", "POSIX" and
// empty settings.
std::optional<std::string> languageTagOfLocale(std::string_view setting);

}  // namespace platform
