// The temporary profiles of the in-app browser: each presentation gets a fresh folder
// `authshell-browser-XXXXXX` in the temporary folder, marked with the pid of the app that made
// it. A profile goes with its presentation; one left behind by an app that was killed is removed
// the next time a profile is made.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// Makes a fresh profile folder (mode 0700) in `parent`, marked as this process's; nothing when it
// cannot be made. Removes the profiles in `parent` whose app is no longer running first.
std::optional<std::filesystem::path> makeBrowserProfile(const std::filesystem::path& parent);

// Removes every profile folder in `parent` that this user owns and whose marking app is no longer
// running. Folders without a mark, of other users, symbolic links and anything not named like a
// profile are left alone. Returns how many were removed.
int removeAbandonedBrowserProfiles(const std::filesystem::path& parent);

}  // namespace platform
