// The keychain stand-in: items by service and account, owner-only file, writes that survive a
// killed process, and damaged stores that are moved aside rather than lost.
#include "platform/keychain/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/auth_harness.h"
#include "tests/support/killed_writer.h"

namespace {

using platform::Keychain;
using testing_support::ScratchFolder;

// Reads through stream buffer iterators in binary mode, so blanks, line ends and NUL bytes come
// back unchanged. A file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeychainTest, KeepsItemsByServiceAndAccountAcrossInstances) {
  ScratchFolder dir;
  {
    // The inner scope ends this instance before the next one opens the same folder, so the reads
    // further down can be answered from disk alone.
    Keychain keychain(dir.path() / "data");
    ASSERT_TRUE(keychain.write("s1", "a", "one").ok());
    // The length is given because the text holds a NUL: 3 + 1 + 5 = 9 bytes, where a plain C
    // string would end after "two". The write also replaces "one" under the same service and
    // account.
    ASSERT_TRUE(keychain.write("s1", "a", std::string("two\0bytes", 9)).ok());
    ASSERT_TRUE(keychain.write("s2", "a", "other").ok());
    // The quote in this service name would end a string literal if the name were pasted into an
    // SQL statement, so the item reads back under this name only if it is treated as data.
    ASSERT_TRUE(keychain.write("s1'; DROP TABLE items; --", "a", "quoted").ok());
  }
  Keychain keychain(dir.path() / "data");
  EXPECT_EQ(*keychain.read("s1", "a"), std::string("two\0bytes", 9));
  EXPECT_EQ(*keychain.read("s2", "a"), "other");
  EXPECT_EQ(*keychain.read("s1'; DROP TABLE items; --", "a"), "quoted");
  // A missing item is a successful read holding nothing: the star unwraps the result, and the
  // value inside is nullopt.
  EXPECT_EQ(*keychain.read("s1", "b"), std::nullopt);
  EXPECT_TRUE(keychain.remove("s1", "a").ok());
  EXPECT_EQ(*keychain.read("s1", "a"), std::nullopt);
  EXPECT_TRUE(keychain.remove("s1", "a").ok());  // removing a missing item succeeds

  struct stat info {};
  ASSERT_EQ(::stat(keychain.path().c_str(), &info), 0);
  // st_mode also carries the file type, so the mask keeps just the nine permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() / "data").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(KeychainTest, AnExistingStoreIsMadeOwnerOnly) {
  ScratchFolder dir;
  { ASSERT_TRUE(Keychain(dir.path()).write("s", "a", "x").ok()); }
  ASSERT_EQ(::chmod((dir.path() / Keychain::kFileName).c_str(), 0644), 0);
  Keychain keychain(dir.path());
  EXPECT_EQ(*keychain.read("s", "a"), "x");
  struct stat info {};
  // The mode is looked at after the store was opened again and read, which is when the 0644 set
  // above must have been narrowed.
  ASSERT_EQ(::stat(keychain.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(KeychainTest, AFileThatIsNotAStoreIsMovedAsideAndAFreshStoreStarts) {
  ScratchFolder dir;
  const auto path = dir.path() / Keychain::kFileName;
  const std::string garbage(4096, 'g');
  { std::ofstream(path, std::ios::binary) << garbage; }

  Keychain keychain(dir.path());
  const auto read = keychain.read("s", "a");
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(*read, std::nullopt);
  ASSERT_TRUE(keychain.setAsidePath().has_value());
  EXPECT_EQ(fileText(*keychain.setAsidePath()), garbage);  // nothing is lost
  ASSERT_TRUE(keychain.write("s", "a", "x").ok());
  EXPECT_EQ(*keychain.read("s", "a"), "x");
}

TEST(KeychainTest, AFolderThatCannotHoldTheStoreReportsTheFailingFunction) {
  ScratchFolder dir;
  const auto file = dir.path() / "file";
  { std::ofstream(file) << "x"; }
  // The path given as the folder is a regular file, so no store can be created beneath it.
  Keychain keychain(file);
  const auto written = keychain.write("s", "a", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().function, "open");
  EXPECT_NE(written.error().describe().find("open ("), std::string::npos);
  EXPECT_FALSE(keychain.read("s", "a").ok());
  EXPECT_EQ(fileText(file), "x");
}

// A process killed while it writes leaves a readable store holding one whole value.
TEST(KeychainFaultTest, AKilledWriterLeavesAReadableStore) {
  ScratchFolder dir;
  // Each value is 256 KiB of a single letter, so a store that mixed old and new bytes would equal
  // neither string.
  const std::string first(256 * 1024, 'a');
  const std::string second(256 * 1024, 'b');
  {
    Keychain keychain(dir.path());
    ASSERT_TRUE(keychain.write("s", "user", first).ok());
  }
  // Killed in the middle of its writes, after four.
  ASSERT_TRUE(testing_support::killWhileWriting(
      [&] {
        // The keychain is created when the helper calls this outer function, and the shared
        // pointer keeps it alive inside the returned one. Even rounds write the second value and
        // odd rounds the first, so neighbouring writes differ.
        auto keychain = std::make_shared<Keychain>(dir.path());
        return [keychain, &first, &second](int round) {
          (void)keychain->write("s", "user", round % 2 == 0 ? second : first);
        };
      },
      4));

  Keychain keychain(dir.path());
  const auto read = keychain.read("s", "user");
  ASSERT_TRUE(read.ok()) << read.error().describe();
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(*read == first || *read == second);
  EXPECT_FALSE(keychain.setAsidePath().has_value());
}

}  // namespace
