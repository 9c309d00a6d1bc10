/*
 * Makes profile folders and clears out those whose owner has died. The pid written into a new
 * folder is what a later call, perhaps from another process, checks before it deletes anything,
 * and each creation begins with such a sweep.
 */
#include "platform/in_app_browser/browser_profiles.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "authshell-browser-";
constexpr const char* kOwnerFile = ".authshell-owner";

// The pid in the profile's mark, when it holds one.
std::optional<pid_t> ownerOf(const fs::path& profile) {
  std::ifstream file(profile / kOwnerFile);
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole line must be a positive number, so "12x" names no owner. Zero and negative values
  // must not reach kill(), where they stand for process groups.
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 delivers nothing and only checks that the pid exists. EPERM means it does, but under
// another user.
bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int removeAbandonedBrowserProfiles(const fs::path& parent) {
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (path.filename().string().rfind(kPrefix, 0) != 0) continue;
    struct stat facts {};
    // lstat: a link named like a profile is never followed.
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) continue;
    if (facts.st_uid != ::geteuid()) continue;
    const auto owner = ownerOf(path);
    // A folder without a readable mark may have just been made by another process that has not
    // written its pid yet.
    if (!owner || isRunning(*owner)) continue;
    std::error_code ignored;
    if (fs::remove_all(path, ignored) > 0 && !ignored) ++removed;
  }
  return removed;
}

std::optional<fs::path> makeBrowserProfile(const fs::path& parent) {
  removeAbandonedBrowserProfiles(parent);
  std::string pattern = (parent / (std::string(kPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  const fs::path profile = pattern;
  std::ofstream mark(profile / kOwnerFile);
  mark << ::getpid() << '\n';
  if (!mark) {
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return std::nullopt;
  }
  return profile;
}

}  // namespace platform
