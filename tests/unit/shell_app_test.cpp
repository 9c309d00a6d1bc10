// The app executable: its command line, and a real launch with the demo bundle (also with broken
// bundle files) that keeps running until SIGTERM ends it cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_environment.h"
#include "tests/support/scratch_folder.h"

// Starts the app executable as a child process and checks its output, its exit status and its
// reaction to SIGTERM; launch-argument parsing and data folder preparation are tested by direct
// calls. The child's two output streams arrive through pipes, and their text is collected only
// while a test waits for a line or for the end. A launch test therefore waits for the running
// line, sends the signal, and asks for the exit status before it judges the whole output. Broken
// bundles are made from a copy in a scratch folder, so the demo bundle stays as it is.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;

// Tests wait for this text on standard error before they send SIGTERM, so the signal cannot arrive
// while the app is still starting. It has to match the app's own log line.
constexpr char kRunningLine[] = "[ui] The application is running";

// The app executable run as a child process, with its standard output and error read back.
class AppProcess {
 public:
  explicit AppProcess(const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    // With O_CLOEXEC the child loses these four descriptors at exec, while the copies made by dup2
    // on its standard output and error stay open. On failure pid_ remains -1 and started() reports
    // false.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const std::string binary = std::string(AUTHSHELL_BINARY_DIR) + "/app/app";
    // The pointers refer to the text of `binary` and `arguments`, which both outlive the spawn
    // call. The list must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns an error number and may leave the pid unspecified on failure, so it is
    // set back to -1.
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends: while one is open, reading never reaches the end of
    // the output, even after the child has exited.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~AppProcess() {
    // Covers a test that left early through an ASSERT: the child is killed and reaped instead of
    // running on. After exitStatus() the pid is already reaped and could belong to another
    // process, so it is not signalled again.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool started() const { return pid_ > 0; }

  // Reads standard error until it holds `fragment` or the app's output ends.
  bool waitForError(const std::string& fragment) {
    // One limit of 30 seconds for the whole wait, however many reads it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Searches all text collected so far, so a line that arrived during an earlier wait is found
    // without reading again.
    while (stderr_.find(fragment) == std::string::npos) {
      if (!readSome(deadline)) return false;
    }
    return true;
  }

  // Waits for the app to end and returns its exit status (-1 when it did not exit normally).
  int exitStatus() {
    // Each read gets a new 30 seconds, so this ends when both pipes are closed or after 30 seconds
    // without output. Draining first also keeps the child from blocking on a full pipe.
    while (readSome(std::chrono::steady_clock::now() + std::chrono::seconds(30))) {
    }
    int status = 0;
    // The output ends as the app exits; its exit status follows a moment later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t reaped = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has been
    // reaped.
    while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (reaped != pid_) {
      // Still running after its output ended or the deadline passed: it hangs.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exited_ = true;
      return -1;
    }
    exited_ = true;
    // An app that SIGTERM kills outright did not exit normally and gives -1, so an expected 0
    // proves that it handled the signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Call only when started() is true and before exitStatus(): kill with a pid of -1 addresses
  // every process the user may signal.
  void signal(int number) const { kill(pid_, number); }
  // Holds what has been read so far; it is complete only after exitStatus() has read to the end.
  const std::string& standardError() const { return stderr_; }
  const std::string& standardOutput() const { return stdout_; }

 private:
  // Reads what either pipe has; false once both have ended or the deadline passed.
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> fds;
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (fds.empty()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline has to return
    // here.
    if (left.count() <= 0) return false;
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) return false;
    for (const auto& fd : fds) {
      // POLLHUP is reported without being asked for once the writer is gone. Reading then still
      // yields any text left in the pipe, and after that 0.
      if (!(fd.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const auto count = read(fd.fd, buffer, sizeof buffer);
      // References to the members, so that closing below also marks the pipe as ended for the next
      // call.
      int& descriptor = fd.fd == out_ ? out_ : err_;
      std::string& text = fd.fd == out_ ? stdout_ : stderr_;
      if (count > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
      } else {
        // Reached at the end of the output (0) and on a read error (-1); either way this pipe is
        // not polled again.
        close(descriptor);
        descriptor = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string stdout_;
  std::string stderr_;
};

fs::path demoBundle() { return fs::path(AUTHSHELL_SOURCE_DIR) / "bundle"; }

struct LaunchCase {
  const char* name;
  const char* brokenFile;  // a file of the demo bundle replaced by garbage, or removed when empty
  const char* contents;
  const char* logFragment;  // empty: no line about the bundle
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LaunchCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const LaunchCase& test, std::ostream* out) { *out << test.name; }

class AppLaunchTest : public testing::TestWithParam<LaunchCase> {};

TEST_P(AppLaunchTest, RunsWithTheBundleUntilSigtermEndsIt) {
  const auto& test = GetParam();
  ScratchFolder scratch;
  fs::path bundle = demoBundle();
  if (test.brokenFile) {
    bundle = scratch.path() / "bundle";
    fs::copy(demoBundle(), bundle, fs::copy_options::recursive);
    if (*test.contents) {
      scratch.write(fs::path("bundle") / test.brokenFile, test.contents);
    } else {
      fs::remove(bundle / test.brokenFile);
    }
  }
  // Only the path is made here; the checks at the end need the app to create the folder itself.
  const auto data = scratch.path() / "data";

  AppProcess app({"--bundle", bundle.string(), "--data-dir", data.string()});
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(app.waitForError(kRunningLine)) << app.standardError();
  app.signal(SIGTERM);

  EXPECT_EQ(app.exitStatus(), 0) << app.standardError();
  if (*test.logFragment) {
    EXPECT_NE(app.standardError().find(test.logFragment), std::string::npos) << app.standardError();
  } else {
    // For these cases the app must not log anything under the two tags, even when the service
    // configuration file is missing or malformed.
    EXPECT_EQ(app.standardError().find("[bundle]"), std::string::npos) << app.standardError();
    EXPECT_EQ(app.standardError().find("[bridge]"), std::string::npos) << app.standardError();
  }
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0) << "the data folder is created";
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// An empty third value removes the file: "NoBridgeConfiguration" starts without
// lumora.config.json, while "MalformedBridgeConfiguration" starts with a cut-off one. Every case
// must still reach the running line and exit with 0.
INSTANTIATE_TEST_SUITE_P(
    Bundles, AppLaunchTest,
    testing::Values(LaunchCase{"Demo", nullptr, "", ""},
                    LaunchCase{"MalformedInfoPlist", "Info.plist", "<plist><dict><key>",
                               "Info.plist' is not a readable property list"},
                    LaunchCase{"MalformedBridgeConfiguration", "lumora.config.json",
                               "{\"plugins\":", "lumora.config.json' is not valid JSON"},
                    LaunchCase{"NoBridgeConfiguration", "lumora.config.json", "",
                               "No bridge configuration file 'lumora.config.json'"},
                    LaunchCase{"NoServiceConfigurationFile", "GoogleService-Info.plist", "", ""},
                    LaunchCase{"MalformedServiceConfigurationFile", "GoogleService-Info.plist",
                               "API_KEY=x", ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(AppCommandLineTest, RefusesBadCommandLinesWithExitStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--bundle", demoBundle().string(), "--bogus", "1"}, "unknown flag '--bogus'"},
      {{}, "--bundle DIR is required"},
      {{"--bundle"}, "--bundle needs a value (DIR)"},
      {{"--bundle", "/nonexistent/bundle"},
       "the bundle folder '/nonexistent/bundle' does not exist"},
      {{"--bundle", demoBundle().string(), "--log-level", "loud"},
       "--log-level takes debug, info, warning or error"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    AppProcess app(test.arguments);
    ASSERT_TRUE(app.started());
    // Comes before the text checks because it is the call that reads the child's output.
    EXPECT_EQ(app.exitStatus(), 2);
    EXPECT_NE(app.standardError().find(test.message), std::string::npos) << app.standardError();
    EXPECT_NE(app.standardError().find("usage: "), std::string::npos);
  }
  AppProcess help({"--help"});
  EXPECT_EQ(help.exitStatus(), 0);
  // Requested help goes to standard output with status 0, unlike the usage text after an error,
  // which goes to standard error with status 2.
  EXPECT_NE(help.standardOutput().find("--data-dir DIR"), std::string::npos);
}

// A signed-out start is not an error: its "No user is signed in." line is debug.
TEST(AppCommandLineTest, TheLogLevelHidesDebugLinesByDefault) {
  for (const char* level : {"info", "debug"}) {
    SCOPED_TRACE(level);
    ScratchFolder scratch;
    AppProcess app({"--bundle", demoBundle().string(), "--data-dir",
                    (scratch.path() / "data").string(), "--log-level", level});
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForError(kRunningLine)) << app.standardError();
    const bool debug = std::string(level) == "debug";
    if (debug) {
      // Waits for the line before the signal, as it may come later than the running line and a
      // quick SIGTERM could prevent it.
      EXPECT_TRUE(app.waitForError("No user is signed in.")) << app.standardError();
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0);
    EXPECT_EQ(app.standardError().find("No user is signed in.") != std::string::npos, debug)
        << app.standardError();
  }
}

TEST(LaunchArgumentsTest, ReadsTheKnownFlagsInBothFormsAndRefusesTheRest) {
  struct Case {
    std::vector<const char*> arguments;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {{"app", "--bundle", "b", "--data-dir", "d"}, std::nullopt},
      {{"app", "--bundle=b", "--data-dir=d"}, std::nullopt},
      {{"app", "--data-dir", "d", "--bundle", "b"}, std::nullopt},
      {{"app", "--bundle", "b", "--bundle", "c"}, "--bundle is given more than once"},
      {{"app", "--bundle="}, "--bundle needs a value (DIR)"},
      {{"app", "--bundle", "b", "--data-dir"}, "--data-dir needs a value (DIR)"},
      {{"app", "--bundle", "b", "stray"}, "unexpected argument 'stray'"},
      {{"app", "--bundle", "b", "--data-dir", "d", "--port", "0", "--open-url=x:/y"}, std::nullopt},
      {{"app", "--colour", "0"}, "unknown flag '--colour'"},
      {{"app", "-x"}, "unexpected argument '-x'"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments.size() > 1 ? test.arguments[1] : "");
    // The array has no closing null pointer, so the parser must rely on the count alone.
    auto parsed = platform::parseLaunchArguments(static_cast<int>(test.arguments.size()),
                                                 test.arguments.data());
    EXPECT_EQ(parsed.error, test.error);
    // A case without an error has to name the folders "b" and "d", as all of them share these
    // checks.
    if (!test.error) {
      // Relative folders are resolved against the current directory, while flag() still returns
      // the text as it was typed.
      EXPECT_EQ(parsed.settings.bundleFolder, fs::current_path() / "b");
      EXPECT_EQ(parsed.settings.dataFolder, fs::current_path() / "d");
      EXPECT_EQ(parsed.settings.flag("bundle"), "b");
      EXPECT_FALSE(parsed.helpRequested);
    }
  }
  const char* help[] = {"app", "-h"};
  EXPECT_TRUE(platform::parseLaunchArguments(2, help).helpRequested);
  const char* bare[] = {"app", "--bundle", "/b"};
  auto defaults = platform::parseLaunchArguments(3, bare);
  EXPECT_EQ(defaults.settings.dataFolder, platform::defaultDataFolder());
  EXPECT_TRUE(defaults.settings.dataFolder.is_absolute());
}

TEST(LaunchArgumentsTest, TheDataFolderIsCreatedForItsOwnerOnly) {
  ScratchFolder scratch;
  // Neither "deep" nor "data" exists yet, so the parent has to be created as well.
  const auto folder = scratch.path() / "deep" / "data";

  // The result is an error text, so nullopt means success.
  EXPECT_EQ(platform::prepareDataFolder(folder), std::nullopt);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(platform::prepareDataFolder(folder), std::nullopt) << "an existing folder is kept";

  // A folder open to everyone is closed to all but its owner, the owner's own access kept.
  fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
  EXPECT_EQ(platform::prepareDataFolder(folder), std::nullopt);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read,
                  fs::perm_options::replace);
  EXPECT_EQ(platform::prepareDataFolder(folder), std::nullopt);
  // From 0540 to 0500: the group's read access is taken away, but the owner's missing write access
  // is not added.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);

  const auto file = scratch.write("file", "x");
  auto failure = platform::prepareDataFolder(file);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("exists and is not a folder"), std::string::npos);

  // Another user's folder is refused: one given away when the tests run as root, else root's.
  fs::path foreign = "/";
  // Only root can give a folder away, so root makes one here. Any other user can take "/", which
  // belongs to root.
  if (::geteuid() == 0) {
    foreign = scratch.path() / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  failure = platform::prepareDataFolder(foreign);
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("belongs to another user"), std::string::npos);
}

}  // namespace
