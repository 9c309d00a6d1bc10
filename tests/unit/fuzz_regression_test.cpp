// Replays, through each fuzz target, its checked-in corpus and every input that ever made a fuzzer
// fail (fuzz/regressions/TARGET/, where scripts/fuzz puts them). A crash here is a regression.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(FuzzRegressionTest, EveryCorpusAndRegressionInputRunsClean) {
  const fs::path root = fs::path(AUTHSHELL_SOURCE_DIR) / "fuzz";
  std::size_t replayed = 0;
  for (const auto& target : fuzzing::kTargets) {
    for (const char* kind : {"corpus", "regressions"}) {
      const fs::path folder = root / kind / target.name;
      if (!fs::is_directory(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        target.run(contents(entry.path()));
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, std::size(fuzzing::kTargets));  // the corpus is there
}

}  // namespace
