/*
 * Turns the command line into launch settings, writes the usage text, and chooses and prepares the
 * data folder. One flag table drives both parsing and usage, so a new row shows up in each.
 * Parsing keeps every value as text and then derives the absolute folders, but it neither creates
 * them nor publishes the result. The caller does that with `prepareDataFolder` and
 * `setLaunchSettings`; until the latter runs, `launchSettings` returns default-constructed
 * settings.
 */
#include "platform/app_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Every flag of the command line. A part of the app that takes a setting from it gets a row here
// and reads the value with `LaunchSettings::flag`.
constexpr std::array kLaunchFlags = {
    LaunchFlag{"bundle", "DIR",
               "the app bundle: Info.plist, service and bridge configuration, page"},
    LaunchFlag{"data-dir", "DIR",
               "where the app keeps its data (default: ~/.local/share/authshell)"},
    LaunchFlag{"port", "N", "the page server's port on 127.0.0.1 (default 0: a free one)"},
    LaunchFlag{"open-url", "URL", "hand URL to the app running with the data folder, then exit"},
    LaunchFlag{"device", "FILE",
               "the device profile (JSON): what the sign-in sheets and Game Center answer"},
    LaunchFlag{"log-level", "LEVEL", "debug, info, warning or error (default info)"},
};

const LaunchFlag* findFlag(std::string_view name) {
  auto it = std::find_if(kLaunchFlags.begin(), kLaunchFlags.end(),
                         [&](const LaunchFlag& flag) { return flag.name == name; });
  return it == kLaunchFlags.end() ? nullptr : &*it;
}

// Works on the text alone, so the path need not exist and symlinks are not resolved: with /home/u
// as working directory, "a/../b" becomes /home/u/b. If the working directory can't be read, the
// value comes back as given.
fs::path absolutePath(const std::string& value) {
  std::error_code error;
  auto path = fs::absolute(value, error);
  return error ? fs::path(value) : path.lexically_normal();
}

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hold `settingsMutex` while using the returned reference.
LaunchSettings& settingsSlot() {
  static LaunchSettings settings;
  return settings;
}

}  // namespace

std::span<const LaunchFlag> launchFlags() { return kLaunchFlags; }

std::optional<std::string> LaunchSettings::flag(std::string_view name) const {
  auto it = flags.find(name);
  if (it == flags.end()) return std::nullopt;
  return it->second;
}

// Stops at the first error; the result then holds the flags read so far, with neither folder
// derived from them.
LaunchArguments parseLaunchArguments(int argc, const char* const argv[]) {
  LaunchArguments parsed;
  auto fail = [&](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i] ? argv[i] : "";
    if (argument == "--help" || argument == "-h") {
      parsed.helpRequested = true;
      // Parsing goes on after a help request, so a later bad argument still sets `error` and the
      // caller can see both.
      continue;
    }
    if (argument.rfind("--", 0) != 0)
      return fail("unexpected argument '" + std::string(argument) + "'");
    std::string_view name = argument.substr(2);
    std::optional<std::string_view> value;
    if (auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const LaunchFlag* flag = findFlag(name);
    if (!flag) return fail("unknown flag '--" + std::string(name) + "'");
    if (!value) {
      if (i + 1 >= argc || !argv[i + 1]) {
        return fail("--" + std::string(name) + " needs a value (" + std::string(flag->value) + ")");
      }
      value = argv[++i];
    }
    if (value->empty()) {
      return fail("--" + std::string(name) + " needs a value (" + std::string(flag->value) + ")");
    }
    // `emplace` leaves an existing entry alone and reports false, which is how a repeated flag is
    // noticed.
    if (!parsed.settings.flags.emplace(std::string(name), std::string(*value)).second) {
      return fail("--" + std::string(name) + " is given more than once");
    }
  }
  if (auto bundle = parsed.settings.flag("bundle"))
    parsed.settings.bundleFolder = absolutePath(*bundle);
  auto data = parsed.settings.flag("data-dir");
  parsed.settings.dataFolder = data ? absolutePath(*data) : defaultDataFolder();
  return parsed;
}

std::string launchUsage(std::string_view program) {
  // The synopsis names every flag; only the bundle is required.
  std::string usage = "usage: " + std::string(program);
  for (const auto& flag : kLaunchFlags) {
    const std::string item = "--" + std::string(flag.name) + " " + std::string(flag.value);
    usage += flag.name == "bundle" ? " " + item : " [" + item + "]";
  }
  usage += "\n";
  // The 3 counts the two dashes and the space. "--log-level LEVEL" is the widest at 9 + 5 + 3 =
  // 17, so "--port N", 8 long, gets 17 - 8 + 2 = 11 spaces before its help.
  std::size_t width = 0;
  for (const auto& flag : kLaunchFlags)
    width = std::max(width, flag.name.size() + flag.value.size() + 3);
  for (const auto& flag : kLaunchFlags) {
    std::string left = "--" + std::string(flag.name) + " " + std::string(flag.value);
    usage +=
        "  " + left + std::string(width - left.size() + 2, ' ') + std::string(flag.help) + "\n";
  }
  return usage;
}

std::filesystem::path defaultDataFolder() {
  // An empty or relative value is passed over, as the folder would otherwise depend on the working
  // directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    return fs::path(data) / "authshell";
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return fs::path(home) / ".local" / "share" / "authshell";
  }
  return absolutePath(".authshell");
}

std::optional<std::string> prepareDataFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) {
    // The folder holds the signed-in user's tokens: nobody else may read or replace them.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      return "cannot inspect '" + folder.string() + "': " + std::strerror(errno);
    }
    if (status.st_uid != ::geteuid()) {
      return "'" + folder.string() + "' belongs to another user; the app keeps its data only in a "
             "folder of its own";
    }
    // Mode 0750 leaves 050 here, so the group bits are removed and the owner's stay; 0700 leaves 0
    // and needs no change.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
    fs::permissions(folder, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove,
                    error);
    if (error) return "cannot restrict access to '" + folder.string() + "': " + error.message();
    return std::nullopt;
  }
  if (fs::exists(folder, error)) return "'" + folder.string() + "' exists and is not a folder";
  fs::create_directories(folder, error);
  if (error) return "cannot create '" + folder.string() + "': " + error.message();
  // New folders get their mode from the umask, so the last one is narrowed to 0700 afterwards;
  // parents created along the way keep theirs.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return "cannot restrict access to '" + folder.string() + "': " + error.message();
  return std::nullopt;
}

// Returns a copy made under the lock, so a later `setLaunchSettings` doesn't change what a caller
// already holds.
LaunchSettings launchSettings() {
  std::lock_guard lock(settingsMutex());
  return settingsSlot();
}

void setLaunchSettings(LaunchSettings settings) {
  std::lock_guard lock(settingsMutex());
  settingsSlot() = std::move(settings);
}

}  // namespace platform
