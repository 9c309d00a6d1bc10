// A fresh folder under the system's temporary directory for one test's files, removed with
// everything in it when the test ends. Safe for tests that run in parallel.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `contents` to `relative` (creating its folders) and returns the file's path.
  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view contents) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
