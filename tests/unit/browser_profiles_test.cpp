// The in-app browser's temporary profiles: a profile is marked with its app, and the next profile
// made removes those whose app is gone, and nothing else.
#include "platform/in_app_browser/browser_profiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;

// The pid of a process that has exited and been reaped.
pid_t exitedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(BrowserProfilesTest, OnlyProfilesOfAppsThatAreGoneAreRemoved) {
  ScratchFolder dir;
  const std::string dead = std::to_string(exitedPid()) + "\n";
  const std::string alive = std::to_string(::getpid()) + "\n";
  dir.write("authshell-browser-dead01/.authshell-owner", dead);
  dir.write("authshell-browser-dead01/Default/Cookies", "x");
  dir.write("authshell-browser-live01/.authshell-owner", alive);
  dir.write("authshell-browser-nomark/Default/Cookies", "x");  // not ours to judge
  dir.write("authshell-browser-garble/.authshell-owner", "12a\n");
  dir.write("other-folder/.authshell-owner", dead);  // not named like a profile
  dir.write("target/.authshell-owner", dead);
  fs::create_directory_symlink(dir.path() / "target", dir.path() / "authshell-browser-link01");

  EXPECT_EQ(platform::removeAbandonedBrowserProfiles(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "authshell-browser-dead01"));
  for (const char* kept :
       {"authshell-browser-live01", "authshell-browser-nomark", "authshell-browser-garble",
        "other-folder", "target/.authshell-owner", "authshell-browser-link01"}) {
    EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
  }
}

TEST(BrowserProfilesTest, ANewProfileIsMarkedPrivateAndSweepsTheAbandonedOnes) {
  ScratchFolder dir;
  dir.write("authshell-browser-dead02/.authshell-owner", std::to_string(exitedPid()) + "\n");
  const auto profile = platform::makeBrowserProfile(dir.path());
  ASSERT_TRUE(profile);
  EXPECT_FALSE(fs::exists(dir.path() / "authshell-browser-dead02"));
  EXPECT_EQ(fs::status(*profile).permissions() & fs::perms::all, fs::perms::owner_all);
  // Its own app is running, so the next sweep keeps it.
  EXPECT_EQ(platform::removeAbandonedBrowserProfiles(dir.path()), 0);
  EXPECT_TRUE(fs::exists(*profile / ".authshell-owner"));
}

}  // namespace
