// The device keychain: generic password items (service, account) -> data, kept across launches in
// one SQLite file in the app's data folder (mode 0600). Every write is one SQLite transaction in
// write-ahead-log mode, so a killed process leaves either the old or the new item, never a torn
// one; a committed write is not synced to the disk at once (a power cut may take the store back to
// an earlier, whole state). A file that is not a database (or is damaged) is moved aside, never
// deleted, and a fresh store is started. Safe to use from several threads.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// A failed keychain operation: the function that failed, its status number and the text for it.
struct KeychainError {
  std::string function;
  int status = 0;
  std::string text;

  // "<function> (<status>) <text>"
  std::string describe() const;
};

template <typename T>
using KeychainResult = Result<T, KeychainError>;

class Keychain {
 public:
  static constexpr const char* kFileName = "keychain.sqlite3";

  // The store lives in `directory`, which is created (mode 0700) when missing. Nothing is opened
  // until the first operation.
  explicit Keychain(std::filesystem::path directory);
  ~Keychain();
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // The item's data, or nothing when there is no such item.
  KeychainResult<std::optional<std::string>> read(const std::string& service,
                                                  const std::string& account);
  // Adds or replaces the item in one transaction.
  KeychainResult<bool> write(const std::string& service, const std::string& account,
                             const std::string& data);
  // Removes the item; removing a missing item succeeds.
  KeychainResult<bool> remove(const std::string& service, const std::string& account);

  std::filesystem::path path() const { return directory_ / kFileName; }
  // Where a damaged store was moved, when this run found one.
  std::optional<std::filesystem::path> setAsidePath() const;

 private:
  std::optional<KeychainError> openLocked();
  std::optional<KeychainError> openFileLocked();
  bool setAsideLocked();
  KeychainResult<bool> writeLocked(const std::string& service, const std::string& account,
                                   const std::string& data);
  void closeLocked();

  std::filesystem::path directory_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  // Prepared once per open store, reset after each use.
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  std::optional<std::filesystem::path> setAside_;
};

}  // namespace platform
