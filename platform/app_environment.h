// The process's launch settings: the app bundle's folder, the folder the app keeps its data in, and
// every further flag it was started with. `main` reads them from its command line
//   app --bundle DIR [--data-dir DIR] [further flags of `launchFlags()`]
// and sets them before the application starts; the platform parts read them from here.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A flag the app accepts. Every flag takes one value, given as "--name VALUE" or "--name=VALUE".
struct LaunchFlag {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // the value's name in the usage text
  std::string_view help;
};

// Every flag the app knows, in the order the usage text lists them.
std::span<const LaunchFlag> launchFlags();

struct LaunchSettings {
  std::filesystem::path bundleFolder;  // absolute; empty when not given
  std::filesystem::path dataFolder;    // absolute; the default data folder when not given
  std::map<std::string, std::string, std::less<>> flags;  // every flag given, by name, as given

  std::optional<std::string> flag(std::string_view name) const;
};

struct LaunchArguments {
  LaunchSettings settings;
  bool helpRequested = false;        // "--help" or "-h"
  std::optional<std::string> error;  // what was wrong with the command line
};

LaunchArguments parseLaunchArguments(int argc, const char* const argv[]);
// The usage text, one line per flag.
std::string launchUsage(std::string_view program);

// "$XDG_DATA_HOME/authshell", else "$HOME/.local/share/authshell", else ".authshell" in the
// working folder.
std::filesystem::path defaultDataFolder();
// Creates `folder` with access for its owner only when it does not exist yet; an existing folder
// must belong to this user and loses any access for others. Returns what went wrong, if anything.
std::optional<std::string> prepareDataFolder(const std::filesystem::path& folder);

// The settings of this process (empty ones until `main` sets them).
LaunchSettings launchSettings();
void setLaunchSettings(LaunchSettings settings);

}  // namespace platform
