/*
 * Stores and fetches items through one SQLite connection that the first operation opens and later
 * ones reuse. Public operations take the mutex and go through openLocked before they use a
 * prepared statement; the helpers ending in Locked rely on the caller's lock, which is not
 * recursive. When opening, reading or writing meets a damaged file, setAsideLocked closes the
 * connection and renames the file, so the next open starts an empty store. A write is then tried
 * once more, while a read reports its error.
 */
#include "platform/keychain/keychain.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace platform {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS items ("
    " service TEXT NOT NULL, account TEXT NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY (service, account))";

// The text belongs to the connection and changes with later calls on it, so callers build the
// error before closeLocked. Without a connection the text comes from the status alone.
KeychainError errorFrom(sqlite3* db, const char* function, int status) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(status);
  return {function, status, text != nullptr ? text : sqlite3_errstr(status)};
}

// The low byte of an extended result code is its primary code: 779 (SQLITE_CORRUPT_INDEX) & 0xff
// gives 11, SQLITE_CORRUPT.
bool isDamaged(int status) {
  const int primary = status & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

constexpr const char* kSelect = "SELECT data FROM items WHERE service = ?1 AND account = ?2";
constexpr const char* kUpsert =
    "INSERT INTO items (service, account, data) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (service, account) DO UPDATE SET data = excluded.data";
constexpr const char* kDelete = "DELETE FROM items WHERE service = ?1 AND account = ?2";

// One use of a statement prepared once: binds the item's key, and resets the statement (dropping
// its bindings) when the use ends, unless the store was closed meanwhile.
class StatementUse {
 public:
  StatementUse(sqlite3_stmt*& slot, const std::string& service, const std::string& account)
      : slot_(slot), statement_(slot) {
    bindText(1, service);
    bindText(2, account);
  }
  ~StatementUse() {
    // slot_ refers to the Keychain's own member, so a closeLocked during this use shows here as
    // null. read can set the store aside while its statement is in use, and resetting a finalized
    // statement would touch freed memory.
    if (slot_ == nullptr) return;
    sqlite3_reset(slot_);
    sqlite3_clear_bindings(slot_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  sqlite3_stmt* get() { return statement_; }
  void bindText(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void bindBlob(int index, const std::string& data) {
    // An empty string's data() is not null, so it binds a zero-length blob rather than NULL, which
    // the NOT NULL column would refuse.
    sqlite3_bind_blob(statement_, index, data.data(), static_cast<int>(data.size()),
                      SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt*& slot_;
  sqlite3_stmt* statement_;
};

}  // namespace

std::string KeychainError::describe() const {
  return function + " (" + std::to_string(status) + ") " + text;
}

Keychain::Keychain(std::filesystem::path directory) : directory_(std::move(directory)) {}

Keychain::~Keychain() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

std::optional<std::filesystem::path> Keychain::setAsidePath() const {
  std::lock_guard lock(mutex_);
  return setAside_;
}

void Keychain::closeLocked() {
  // Statements go before their connection. Finalizing null does nothing, so this also serves after
  // an open that failed halfway, and when called twice.
  for (sqlite3_stmt** statement : {&select_, &upsert_, &delete_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::optional<KeychainError> Keychain::openFileLocked() {
  std::error_code ec;
  if (!std::filesystem::exists(directory_, ec)) {
    std::filesystem::create_directories(directory_, ec);
    if (ec) return KeychainError{"create_directories", ec.value(), ec.message()};
    ::chmod(directory_.c_str(), 0700);
  }
  // Create the file with owner-only access before SQLite opens it; its journal inherits the mode.
  const auto file = path();
  // O_NOFOLLOW makes a symbolic link in the file's place an error instead of opening its target.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int err = errno;
    return KeychainError{"open", err, std::generic_category().message(err)};
  }
  ::fchmod(fd, 0600);
  ::close(fd);

  // Without SQLITE_OPEN_CREATE the file must already exist; the empty one made above counts as a
  // new database. Even a failed open can leave a handle in db_, hence the closeLocked below.
  int status =
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (status != SQLITE_OK) {
    KeychainError error = errorFrom(db_, "sqlite3_open_v2", status);
    closeLocked();
    return error;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  // SQLite reads the file lazily, so content that is not a database usually shows up at these
  // statements rather than at the open. The schema also has to exist before the statements below
  // can be prepared.
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", kSchema}) {
    status = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (status != SQLITE_OK) {
      KeychainError error = errorFrom(db_, "sqlite3_exec", status);
      closeLocked();
      return error;
    }
  }
  const std::pair<const char*, sqlite3_stmt**> statements[] = {
      {kSelect, &select_}, {kUpsert, &upsert_}, {kDelete, &delete_}};
  for (const auto& [sql, statement] : statements) {
    status = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
    if (status != SQLITE_OK) {
      KeychainError error = errorFrom(db_, "sqlite3_prepare_v3", status);
      closeLocked();
      return error;
    }
  }
  return std::nullopt;
}

std::optional<KeychainError> Keychain::openLocked() {
  if (db_ != nullptr) return std::nullopt;
  auto error = openFileLocked();
  // Only damage leads to a second attempt; other failures, such as a locked database, leave the
  // file in place. The second attempt's result is final, so this cannot loop.
  if (!error || !isDamaged(error->status)) return error;
  if (!setAsideLocked()) return error;
  return openFileLocked();
}

bool Keychain::setAsideLocked() {
  // Not a database, or a damaged one: keep it for inspection under another name and start anew.
  closeLocked();
  auto aside = path();
  aside += ".damaged";
  std::error_code ec;
  // Finds the first free name, so earlier damaged stores are not overwritten: .damaged, then
  // .damaged-2, then .damaged-3.
  for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
    aside = path();
    aside += ".damaged-" + std::to_string(n);
  }
  std::filesystem::rename(path(), aside, ec);
  if (ec) return false;
  // The sidecars follow the database under its new name, for example keychain.sqlite3.damaged-wal.
  // A log or journal left behind could be taken for the new store's own.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    auto sidecar = path();
    sidecar += suffix;
    if (std::filesystem::exists(sidecar, ec)) {
      auto sidecarAside = aside;
      sidecarAside += suffix;
      std::filesystem::rename(sidecar, sidecarAside, ec);
    }
  }
  setAside_ = aside;
  return true;
}

KeychainResult<std::optional<std::string>> Keychain::read(const std::string& service,
                                                          const std::string& account) {
  using Read = KeychainResult<std::optional<std::string>>;
  std::lock_guard lock(mutex_);
  if (auto error = openLocked()) return Read::failure(std::move(*error));
  StatementUse statement(select_, service, account);
  const int status = sqlite3_step(statement.get());
  if (status == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.get(), 0));
    const int size = sqlite3_column_bytes(statement.get(), 0);
    // SQLite returns a null pointer for a zero-length blob, so an item with empty data reads as an
    // empty string, distinct from the nullopt of a missing item.
    return Read::success(bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size))
                                          : std::string());
  }
  if (status == SQLITE_DONE) return Read::success(std::nullopt);
  auto error = errorFrom(db_, "sqlite3_step", status);
  // The error is built first, because setting the store aside closes the connection that holds its
  // text.
  if (isDamaged(status)) setAsideLocked();
  return Read::failure(std::move(error));
}

KeychainResult<bool> Keychain::write(const std::string& service, const std::string& account,
                                     const std::string& data) {
  std::lock_guard lock(mutex_);
  auto result = writeLocked(service, account, data);
  // The failed attempt's StatementUse has already ended inside writeLocked. The second call finds
  // db_ null and opens a fresh store, which then holds this item alone.
  if (!result && isDamaged(result.error().status) && setAsideLocked()) {
    result = writeLocked(service, account, data);
  }
  return result;
}

KeychainResult<bool> Keychain::writeLocked(const std::string& service, const std::string& account,
                                           const std::string& data) {
  if (auto error = openLocked()) return KeychainResult<bool>::failure(std::move(*error));
  StatementUse statement(upsert_, service, account);
  statement.bindBlob(3, data);
  const int status = sqlite3_step(statement.get());
  if (status != SQLITE_DONE) {
    return KeychainResult<bool>::failure(errorFrom(db_, "sqlite3_step", status));
  }
  return KeychainResult<bool>::success(true);
}

KeychainResult<bool> Keychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto error = openLocked()) return KeychainResult<bool>::failure(std::move(*error));
  StatementUse statement(delete_, service, account);
  const int status = sqlite3_step(statement.get());
  if (status != SQLITE_DONE) {
    return KeychainResult<bool>::failure(errorFrom(db_, "sqlite3_step", status));
  }
  // True when a row was deleted, false when there was no such item; both count as success.
  return KeychainResult<bool>::success(sqlite3_changes(db_) > 0);
}

}  // namespace platform
