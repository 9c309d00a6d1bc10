// The run file and the second start that hands a URL to the running app through it.
#include "platform/transport/run_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/bridge/bridge.h"
#include "platform/main_queue.h"
#include "platform/transport/page_server.h"

namespace {

namespace fs = std::filesystem;
using platform::RunFile;

// The directory name holds the process ID and the test name, so tests running at the same time do
// not share files. SetUp clears leftovers but does not create the directory.
class RunFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("run_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(RunFileTest, IsWrittenForItsOwnerOnlyAndReadBack) {
  // Neither dir_ nor "data" exists yet, so writeRunFile has to create both.
  ASSERT_TRUE(platform::writeRunFile(dir_ / "data", {4321, "secret-token", 77}));
  struct stat info {};
  ASSERT_EQ(::stat(platform::runFilePath(dir_ / "data").c_str(), &info), 0);
  // The mask 0777 keeps just the permission bits, and 0600 is read and write for the owner. The
  // directory is checked with 0077, which must leave no bit for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "data").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  auto runFile = platform::readRunFile(dir_ / "data");
  ASSERT_TRUE(runFile);
  EXPECT_EQ(runFile->port, 4321);
  EXPECT_EQ(runFile->token, "secret-token");
  EXPECT_EQ(runFile->pid, 77);
  // Rewriting replaces it whole and leaves no temporary file behind.
  ASSERT_TRUE(platform::writeRunFile(dir_ / "data", {1234, "other", 78}));
  EXPECT_EQ(platform::readRunFile(dir_ / "data")->port, 1234);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 1);
}

TEST_F(RunFileTest, OnlyTheAppThatWroteItRemovesIt) {
  ASSERT_TRUE(platform::writeRunFile(dir_, {4321, "newer", 1}));
  // The token decides who may remove the file: "older" does not match the stored "newer", so the
  // file stays.
  platform::removeRunFile(dir_, "older");
  EXPECT_TRUE(platform::readRunFile(dir_));
  platform::removeRunFile(dir_, "newer");
  EXPECT_FALSE(platform::readRunFile(dir_));
}

TEST_F(RunFileTest, AMalformedRunFileIsNoRunFile) {
  fs::create_directories(dir_);
  // A port must be a number from 1 to 65535, so 0, -1, 70000 and the string "80" are refused; the
  // last text lacks its token.
  for (const char* text :
       {"", "{", "[]", R"({"port":0,"token":"t"})", R"({"port":70000,"token":"t"})",
        R"({"port":-1,"token":"t"})", R"({"port":"80","token":"t"})", R"({"port":80})"}) {
    SCOPED_TRACE(text);
    std::ofstream(platform::runFilePath(dir_)) << text;
    EXPECT_FALSE(platform::readRunFile(dir_));
    // A value here is a failure message; success is nullopt.
    EXPECT_TRUE(platform::openUrlInRunningApp(dir_, "x:/y").has_value());
  }
}

TEST_F(RunFileTest, OpenUrlReachesTheRunningAppWithItsToken) {
  platform::Bridge bridge;
  std::vector<std::string> opened;
  platform::PageServerOptions options;
  options.publicDir = dir_;
  options.runtimeDir = dir_;
  options.controlEndpoints["open-url"] =
      platform::openUrlEndpoint([&](const std::string& url) { opened.push_back(url); });
  platform::PageServer server(bridge, options);
  ASSERT_TRUE(server.start());
  // The second start of the app is another process: it waits while this one's main queue serves.
  auto openFromOutside = [&](const std::string& url) {
    // The call blocks until the server answers, and the server needs this thread's main queue, so
    // calling it directly here would wait on itself.
    auto answer = std::async(std::launch::async,
                             [&] { return platform::openUrlInRunningApp(dir_, url); });
    platform::runMainQueueUntil([&] {
      // A zero timeout only polls, which leaves the queue free to serve between checks.
      return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return answer.get();
  };

  // No run file exists yet, so nothing is contacted and the direct call cannot block.
  EXPECT_EQ(*platform::openUrlInRunningApp(dir_, "app:/x"),
            "No running app found: there is no run file in " + dir_.string() + ".");

  ASSERT_TRUE(platform::writeRunFile(dir_, {server.port(), "not-the-token", ::getpid()}));
  EXPECT_EQ(*openFromOutside("app:/x"),
            "The running app refused the launch token of the run file.");

  ASSERT_TRUE(platform::writeRunFile(dir_, {server.port(), server.token(), ::getpid()}));
  EXPECT_EQ(openFromOutside("app-1-2:/callback?state=a b"), std::nullopt);
  // One entry only: the URL sent with the wrong token was not delivered, and this one arrived with
  // its space and query unchanged.
  EXPECT_EQ(opened, std::vector<std::string>{"app-1-2:/callback?state=a b"});

  // The port is read while the server still runs; once it has stopped, the run file points at a
  // port where it no longer listens.
  const std::uint16_t port = server.port();
  server.stop();
  ASSERT_TRUE(platform::writeRunFile(dir_, {port, "whatever", ::getpid()}));
  auto failure = platform::openUrlInRunningApp(dir_, "app:/x");
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("The running app did not answer")) << *failure;
}

}  // namespace
