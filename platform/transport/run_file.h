// The run file: how a second start of the app (`--open-url URL --data-dir DIR`) finds the running
// app's control endpoint. It lives in the data folder, holds the port and the launch token, and is
// readable by its owner only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct RunFile {
  std::uint16_t port = 0;
  std::string token;
  long pid = 0;
};

std::filesystem::path runFilePath(const std::filesystem::path& dataDir);

// Writes the run file atomically with mode 0600, creating the data folder (mode 0700) when it is
// missing. False, with a log line, when that fails.
bool writeRunFile(const std::filesystem::path& dataDir, const RunFile& runFile);
// Adds the in-app browser's keys to the run file ("inAppBrowser": its DevTools endpoint,
// "presentedURL": the page shown), or removes them when `presentation` is empty. The file is
// rewritten whole, as `writeRunFile` does; nothing happens when there is no run file.
struct RunFilePresentation {
  std::string inAppBrowser;
  std::string presentedURL;
};
bool setRunFilePresentation(const std::filesystem::path& dataDir,
                            const std::optional<RunFilePresentation>& presentation);
// Nothing when the file is missing or not a run file.
std::optional<RunFile> readRunFile(const std::filesystem::path& dataDir);
// Removes the run file if it still names `token` (a later start may have replaced it).
void removeRunFile(const std::filesystem::path& dataDir, const std::string& token);

// Hands `url` to the running app found through the run file in `dataDir`. Nothing on success,
// else a message saying what went wrong.
std::optional<std::string> openUrlInRunningApp(
    const std::filesystem::path& dataDir, const std::string& url,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace platform
