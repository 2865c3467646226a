#include "archive/sqlite_store.hpp"

#include <sqlite3.h>
#include <unistd.h>  // access

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <fstream>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "beacon/archive.hpp"

namespace Net::Beacon::inline BEACON_ABI::detail {

namespace {

using Kind = ArchiveError::Kind;

Kind kindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Kind::busy;
    case SQLITE_FULL: return Kind::full;
    case SQLITE_READONLY: return Kind::readOnly;
    case SQLITE_NOTADB: return Kind::notAnArchive;
    default: return Kind::io;
  }
}

// The columns of a record, in the order every statement below names them.
constexpr const char* kColumns =
    "stamp, version, frequency, stamp_text, seed, previous, signature, output, status";

// One file, one connection; statements are made at their first use and kept.
enum Slot : std::size_t {
  findSlot, afterSlot, beforeSlot, readSlot, stampAfterSlot, newestSlot, countSlot, othersSlot,
  checkpointSlot, insertSlot, countUpSlot, setJoinedSlot, otherCountSlot, keepOtherSlot,
  setCheckpointSlot, dropCheckpointSlot, lowerSlot, dropLoweredSlot, slotCount,
};

std::string sqlOf(Slot slot) {
  const std::string columns = kColumns;
  const std::string record = "SELECT " + columns + ", joined, others FROM records ";
  switch (slot) {
    case findSlot: return record + "WHERE stamp = ?1";
    case afterSlot: return "SELECT stamp, joined FROM records WHERE stamp > ?1 ORDER BY stamp LIMIT 1";
    case beforeSlot:
      return "SELECT stamp, joined FROM records WHERE stamp < ?1 ORDER BY stamp DESC LIMIT 1";
    case readSlot: return record + "WHERE stamp >= ?1 AND stamp <= ?2 ORDER BY stamp LIMIT ?3";
    case stampAfterSlot:
      return "SELECT stamp FROM records WHERE stamp >= ?1 ORDER BY stamp LIMIT 1 OFFSET ?2";
    case newestSlot: return record + "ORDER BY stamp DESC LIMIT 1";
    case countSlot: return "SELECT records FROM summary";
    case othersSlot:
      return "SELECT " + columns + ", 0, 0 FROM others WHERE stamp = ?1 ORDER BY seq";
    case checkpointSlot: return "SELECT stamp FROM checkpoints WHERE key = ?1";
    case insertSlot:
      return "INSERT INTO records(" + columns +
             ", joined, others) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0)";
    case countUpSlot: return "UPDATE summary SET records = records + 1";
    case setJoinedSlot: return "UPDATE records SET joined = ?2 WHERE stamp = ?1";
    case otherCountSlot: return "UPDATE records SET others = others + 1 WHERE stamp = ?1";
    case keepOtherSlot:
      return "INSERT INTO others(seq, " + columns +
             ") VALUES((SELECT count(*) FROM others WHERE stamp = ?1), "
             "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    case setCheckpointSlot:
      return "INSERT INTO checkpoints(key, stamp) VALUES(?1, ?2) "
             "ON CONFLICT(key) DO UPDATE SET stamp = excluded.stamp";
    case dropCheckpointSlot: return "DELETE FROM checkpoints WHERE key = ?1";
    case lowerSlot:
      return "UPDATE checkpoints SET stamp = "
             "(SELECT max(stamp) FROM records WHERE stamp < ?1) WHERE stamp >= ?1";
    case dropLoweredSlot: return "DELETE FROM checkpoints WHERE stamp IS NULL";
    case slotCount: break;
  }
  return {};
}

// Column names once: every kind of record row reads the same way.
constexpr const char* kSchema = R"(
CREATE TABLE records(
  stamp INTEGER PRIMARY KEY,
  version NOT NULL, frequency NOT NULL, stamp_text, seed BLOB NOT NULL,
  previous BLOB NOT NULL, signature BLOB NOT NULL, output BLOB NOT NULL, status NOT NULL,
  joined INTEGER NOT NULL, others INTEGER NOT NULL);
CREATE TABLE others(
  stamp INTEGER NOT NULL, seq INTEGER NOT NULL,
  version NOT NULL, frequency NOT NULL, stamp_text, seed BLOB NOT NULL,
  previous BLOB NOT NULL, signature BLOB NOT NULL, output BLOB NOT NULL, status NOT NULL,
  PRIMARY KEY(stamp, seq)) WITHOUT ROWID;
CREATE TABLE checkpoints(key TEXT PRIMARY KEY, stamp INTEGER) WITHOUT ROWID;
CREATE TABLE summary(id INTEGER PRIMARY KEY CHECK(id = 1), records INTEGER NOT NULL);
INSERT INTO summary VALUES(1, 0);
)";

// `path` as the file part of a URI: everything but the unreserved bytes
// and "/" percent-encoded.
std::string uriPath(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kDigits[byte >> 4];
      uri += kDigits[byte & 15];
    }
  }
  return uri;
}

class SqliteStore final : public Store {
 public:
  struct Reader {};
  SqliteStore(const SqliteStore& from, Reader) : path_(from.path_), options_(from.options_) {
    options_.readOnly = true;
    readOnly_ = true;
    immutable_ = from.immutable_;
    try {
      if (immutable_) {
        connect(SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, "file:" + uriPath(path_) + "?immutable=1",
                options_);
      } else {
        connect(SQLITE_OPEN_READONLY, path_, options_);
      }
      exec("PRAGMA mmap_size = 1073741824");
    } catch (...) {
      closeFile();
      throw;
    }
  }

  SqliteStore(std::string path, const ArchiveOptions& options)
      : path_(std::move(path)), options_(options) {
    if (options.busyTimeout.count() < 0) {
      throw std::invalid_argument("beacon: ArchiveOptions::busyTimeout must be at least 0");
    }
    try {
      open(options);
    } catch (...) {
      closeFile();  // no destructor runs for an object not made
      throw;
    }
  }

  ~SqliteStore() override { closeFile(); }

  const std::string& path() const noexcept override { return path_; }
  bool readOnly() const noexcept override { return readOnly_; }

  // The file is known to be an archive by now: the reader only connects,
  // as this connection did. Its pages are read through a memory map, so
  // that threads reading at once copy nothing and share the system's
  // cache; the archive never shrinks its file, so the map never reaches
  // past its end.
  std::unique_ptr<Store> reader() const override {
    return std::unique_ptr<Store>(new SqliteStore(*this, Reader{}));
  }

  void write(const std::function<void()>& work) override {
    if (readOnly_) throw ArchiveError(Kind::readOnly, path_, "opened read-only");
    exec("BEGIN IMMEDIATE");
    try {
      work();
      exec("COMMIT");
    } catch (...) {
      // SQLite may have rolled back already (on a full disk, say).
      if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  void open(const ArchiveOptions& options) {
    readOnly_ = options.readOnly;
    if (readOnly_ && !std::filesystem::exists(path_)) {
      throw ArchiveError(Kind::io, path_, "no such file");
    }
    readHeader();
    connect(readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
            path_, options);
    bool empty = false;
    try {
      empty = identify();
    } catch (const ArchiveError& e) {
      if (!canBeImmutable(e)) throw;
      // A read-only folder, where SQLite cannot make the shared-memory file
      // a WAL reader needs. No writer can be at work there (it could not
      // make its log either), so the file alone is the whole archive, and
      // reading it as one that does not change is safe.
      connect(SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
              "file:" + uriPath(path_) + "?immutable=1", options);
      readOnly_ = true;
      immutable_ = true;
      empty = identify();
    }
    if (empty) {
      if (readOnly_) throw ArchiveError(Kind::notAnArchive, path_, "an empty file");
      create();
    }
    if (!readOnly_) {
      // WAL: readers in other processes go on while one writes, and a
      // writer killed at any moment loses only the transaction under way.
      // NORMAL: no sync at each commit, only at checkpoints of the log; a
      // crash of the program loses nothing committed, a crash of the
      // machine at most the last commits, never the file's soundness, and
      // those records are fetched again by the next walk.
      if (text("PRAGMA journal_mode = WAL") != "wal") {
        throw ArchiveError(Kind::io, path_, "SQLite will not keep a write-ahead log for it");
      }
      exec("PRAGMA synchronous = NORMAL");
      if (options.maxBytes != 0) {
        const std::uint64_t pages =
            std::max<std::uint64_t>(1, options.maxBytes / static_cast<std::uint64_t>(
                                                             integer("PRAGMA page_size")));
        exec("PRAGMA max_page_count = " +
             std::to_string(std::min<std::uint64_t>(pages, 0xfffffffe)));
      }
    }
  }

 public:
  std::optional<Row> find(std::int64_t stamp) override {
    Use use(*this, findSlot);
    use.bind(1, stamp);
    if (!use.step()) return std::nullopt;
    return rowAt(use.statement());
  }

  std::optional<Neighbour> after(std::int64_t stamp) override {
    return neighbour(afterSlot, stamp);
  }
  std::optional<Neighbour> before(std::int64_t stamp) override {
    return neighbour(beforeSlot, stamp);
  }

  void read(std::int64_t from, std::int64_t to, std::size_t limit,
            std::vector<Row>& rows) override {
    Use use(*this, readSlot);
    use.bind(1, from);
    use.bind(2, to);
    use.bind(3, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    // SQLite trusts the order of a damaged file's pages; a caller reading
    // on from the last stamp would go round for ever.
    std::optional<std::int64_t> previous;
    while (use.step()) {
      Row row = rowAt(use.statement());
      if (row.stamp < from || row.stamp > to || (previous && row.stamp <= *previous)) {
        damaged();
      }
      previous = row.stamp;
      rows.push_back(std::move(row));
    }
  }

  std::optional<std::int64_t> stampAfter(std::int64_t from, std::size_t n) override {
    Use use(*this, stampAfterSlot);
    use.bind(1, from);
    use.bind(2, static_cast<std::int64_t>(std::min<std::size_t>(n, INT64_MAX)));
    if (!use.step()) return std::nullopt;
    const std::int64_t stamp = sqlite3_column_int64(use.statement(), 0);
    if (stamp < from) damaged();
    return stamp;
  }

  std::optional<Row> newest() override {
    Use use(*this, newestSlot);
    if (!use.step()) return std::nullopt;
    return rowAt(use.statement());
  }

  std::size_t count() override {
    Use use(*this, countSlot);
    if (!use.step()) return 0;
    return static_cast<std::size_t>(sqlite3_column_int64(use.statement(), 0));
  }

  std::vector<Row> others(std::int64_t stamp) override {
    Use use(*this, othersSlot);
    use.bind(1, stamp);
    std::vector<Row> rows;
    while (use.step()) rows.push_back(rowAt(use.statement()));
    return rows;
  }

  std::optional<std::int64_t> checkpoint(std::string_view key) override {
    Use use(*this, checkpointSlot);
    use.bindText(1, key);
    if (!use.step() || sqlite3_column_type(use.statement(), 0) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(use.statement(), 0);
  }

  void insert(const Row& row) override {
    {
      Use use(*this, insertSlot);
      bindRow(use, row);
      use.bind(10, row.joined ? 1 : 0);
      use.run();
    }
    Use(*this, countUpSlot).run();
  }

  void setJoined(std::int64_t stamp, bool joined) override {
    Use use(*this, setJoinedSlot);
    use.bind(1, stamp);
    use.bind(2, joined ? 1 : 0);
    use.run();
  }

  void addOther(const Row& row, bool keep) override {
    {
      Use use(*this, otherCountSlot);
      use.bind(1, row.stamp);
      use.run();
    }
    if (keep) {
      Use use(*this, keepOtherSlot);
      bindRow(use, row);
      use.run();
    }
  }

  void setCheckpoint(std::string_view key, std::optional<std::int64_t> stamp) override {
    Use use(*this, stamp ? setCheckpointSlot : dropCheckpointSlot);
    use.bindText(1, key);
    if (stamp) use.bind(2, *stamp);
    use.run();
  }

  void lowerCheckpoints(std::int64_t stamp) override {
    {
      Use use(*this, lowerSlot);
      use.bind(1, stamp);
      use.run();
    }
    Use(*this, dropLoweredSlot).run();
  }

 private:
  // A use of a kept statement, which it leaves reset for the next.
  class Use {
   public:
    Use(SqliteStore& store, Slot slot) : store_(store), statement_(store.statement(slot)) {}
    ~Use() {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    sqlite3_stmt* statement() const noexcept { return statement_; }
    void bind(int at, std::int64_t value) { check(sqlite3_bind_int64(statement_, at, value)); }
    void bindText(int at, std::string_view text) {
      check(sqlite3_bind_text64(statement_, at, text.data(), text.size(), SQLITE_STATIC,
                                SQLITE_UTF8));
    }
    // A zero-length blob from a pointer that is never null: SQLite binds a
    // null pointer as NULL.
    void bindBlob(int at, std::string_view bytes) {
      check(sqlite3_bind_blob64(statement_, at, bytes.empty() ? "" : bytes.data(),
                                bytes.size(), SQLITE_STATIC));
    }
    void bindNull(int at) { check(sqlite3_bind_null(statement_, at)); }

    // True for a row, false when done.
    bool step() {
      const int code = sqlite3_step(statement_);
      if (code == SQLITE_ROW) return true;
      if (code == SQLITE_DONE) return false;
      store_.fail(code, "a statement failed");
    }
    void run() {
      while (step()) {
      }
    }

   private:
    void check(int code) {
      if (code != SQLITE_OK) store_.fail(code, "a value does not bind");
    }
    SqliteStore& store_;
    sqlite3_stmt* statement_;
  };

  static void bindInteger(Use& use, int at, const IntegerColumn& column) {
    switch (column.kind) {
      case IntegerText::plain: use.bind(at, column.number); return;
      case IntegerText::raw: use.bindBlob(at, column.text); return;
      case IntegerText::message: use.bindText(at, column.text); return;
    }
  }

  static void bindRow(Use& use, const Row& row) {
    use.bind(1, row.stamp);
    if (row.wideVersion) {
      use.bindBlob(2, row.version);
    } else {
      use.bindText(2, row.version);
    }
    bindInteger(use, 3, row.frequency);
    if (row.timeStamp.kind == IntegerText::plain) {
      use.bindNull(4);
    } else {
      use.bindBlob(4, row.timeStamp.text);
    }
    use.bindBlob(5, row.seedValue);
    use.bindBlob(6, row.previousOutputValue);
    use.bindBlob(7, row.signatureValue);
    use.bindBlob(8, row.outputValue);
    bindInteger(use, 9, row.statusCode);
  }

  static Bytes bytesAt(sqlite3_stmt* s, int at) {
    const void* data = sqlite3_column_blob(s, at);
    const int size = sqlite3_column_bytes(s, at);
    return data == nullptr ? Bytes() : Bytes(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }

  static IntegerColumn integerAt(sqlite3_stmt* s, int at) {
    switch (sqlite3_column_type(s, at)) {
      case SQLITE_INTEGER: return {IntegerText::plain, sqlite3_column_int64(s, at), {}};
      case SQLITE_TEXT: return {IntegerText::message, 0, bytesAt(s, at)};
      default: return {IntegerText::raw, 0, bytesAt(s, at)};
    }
  }

  // The row the statement stands on, its columns in kColumns' order and
  // then `joined` and `others`.
  static Row rowAt(sqlite3_stmt* s) {
    Row row;
    row.stamp = sqlite3_column_int64(s, 0);
    row.wideVersion = sqlite3_column_type(s, 1) == SQLITE_BLOB;
    row.version = bytesAt(s, 1);
    row.frequency = integerAt(s, 2);
    if (sqlite3_column_type(s, 3) == SQLITE_NULL) {
      row.timeStamp = {IntegerText::plain, row.stamp, {}};
    } else {
      row.timeStamp = {IntegerText::raw, 0, bytesAt(s, 3)};
    }
    row.seedValue = bytesAt(s, 4);
    row.previousOutputValue = bytesAt(s, 5);
    row.signatureValue = bytesAt(s, 6);
    row.outputValue = bytesAt(s, 7);
    row.statusCode = integerAt(s, 8);
    row.joined = sqlite3_column_int64(s, 9) != 0;
    row.others = static_cast<std::size_t>(sqlite3_column_int64(s, 10));
    return row;
  }

  std::optional<Neighbour> neighbour(Slot slot, std::int64_t stamp) {
    Use use(*this, slot);
    use.bind(1, stamp);
    if (!use.step()) return std::nullopt;
    return Neighbour{sqlite3_column_int64(use.statement(), 0),
                     sqlite3_column_int64(use.statement(), 1) != 0};
  }

  sqlite3_stmt* statement(Slot slot) {
    sqlite3_stmt*& s = statements_[slot];
    if (s == nullptr) {
      const std::string sql = sqlOf(slot);
      const int code = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &s, nullptr);
      if (code != SQLITE_OK) {
        s = nullptr;
        fail(code, "a statement does not prepare");
      }
    }
    return s;
  }

  [[noreturn]] void damaged() const {
    throw ArchiveError(Kind::io, path_, "the file is damaged: its records are out of order");
  }

  [[noreturn]] void fail(int code, const std::string& doing) const {
    std::string message = doing;
    if (db_ != nullptr) message += std::string(": ") + sqlite3_errmsg(db_);
    Kind kind = kindOf(code);
    if (kind == Kind::full) {
      message += " (nothing of this transaction was kept)";
    } else if (kind == Kind::notAnArchive) {
      message = "not an archive (" + message + ")";
    }
    throw ArchiveError(kind, path_, message);
  }

  void exec(const std::string& sql) {
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) fail(code, sql.substr(0, sql.find(' ', 7)));
  }

  std::int64_t integer(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    std::int64_t value = 0;
    if (code == SQLITE_OK) {
      code = sqlite3_step(s);
      if (code == SQLITE_ROW) {
        value = sqlite3_column_int64(s, 0);
        code = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    if (code != SQLITE_OK && code != SQLITE_DONE) fail(code, sql);
    return value;
  }

  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    std::string value;
    if (code == SQLITE_OK) {
      code = sqlite3_step(s);
      if (code == SQLITE_ROW) {
        if (const unsigned char* t = sqlite3_column_text(s, 0)) value = reinterpret_cast<const char*>(t);
        code = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    if (code != SQLITE_OK && code != SQLITE_DONE) fail(code, sql);
    return value;
  }

  void connect(int flags, const std::string& name, const ArchiveOptions& options) {
    closeFile();
    const int code = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) fail(code, "the file does not open");
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(std::min<std::int64_t>(
                                  options.busyTimeout.count(), INT_MAX)));
    // SQLite opens a file it may not write for reading without a word.
    if (sqlite3_db_readonly(db_, "main") == 1) readOnly_ = true;
  }

  void closeFile() noexcept {
    for (sqlite3_stmt*& s : statements_) {
      sqlite3_finalize(s);
      s = nullptr;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // Whether the file is an archive this library reads: true for an empty
  // one, to be made; throws `notAnArchive` or `newerFormat` otherwise.
  bool identify() {
    if (integer("PRAGMA page_count") == 0) return true;
    if (integer("PRAGMA application_id") != kArchiveApplicationId) {
      throw ArchiveError(Kind::notAnArchive, path_, "not an archive (another SQLite database)");
    }
    const std::int64_t format = integer("PRAGMA user_version");
    if (format > kArchiveFormat) {
      throw ArchiveError(Kind::newerFormat, path_,
                         "an archive of format " + std::to_string(format) +
                             ", newer than this library's " + std::to_string(kArchiveFormat));
    }
    if (format < 1) throw ArchiveError(Kind::notAnArchive, path_, "not an archive (no format)");
    return false;
  }

  // The file's own header, read before SQLite opens it, so that a file of
  // another kind or format is refused without SQLite making its log and
  // shared-memory files beside it. An empty file, or none, is to be made.
  void readHeader() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    unsigned char header[100];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const std::streamsize got = in.gcount();
    if (got == 0) return;
    static constexpr char kMagic[] = "SQLite format 3";  // and its NUL
    if (got < static_cast<std::streamsize>(sizeof header) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0) {
      throw ArchiveError(Kind::notAnArchive, path_, "not an archive (no SQLite database)");
    }
    // A log not yet copied back may hold a newer header: SQLite reads that.
    std::error_code ignored;
    if (std::filesystem::file_size(path_ + "-wal", ignored) > 0 && !ignored) return;
    // A big-endian 32-bit field of the header.
    const auto at = [&](std::size_t offset) {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i) value = value << 8 | header[offset + i];
      return value;
    };
    if (at(68) != static_cast<std::uint32_t>(kArchiveApplicationId)) {
      throw ArchiveError(Kind::notAnArchive, path_, "not an archive (another SQLite database)");
    }
    if (static_cast<std::int32_t>(at(60)) > kArchiveFormat) {
      throw ArchiveError(Kind::newerFormat, path_,
                         "an archive of format " + std::to_string(static_cast<std::int32_t>(at(60))) +
                             ", newer than this library's " + std::to_string(kArchiveFormat));
    }
  }

  // A reader that failed for want of the files WAL readers share, where
  // they cannot be made and no writer has begun its log.
  bool canBeImmutable(const ArchiveError& e) const {
    if (e.kind() != Kind::readOnly && e.kind() != Kind::io) return false;
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    return ::access(folder.c_str(), W_OK) != 0 &&
           !std::filesystem::exists(path_ + "-wal", ignored) && !ignored;
  }

  void create() {
    // In one transaction, still under a rollback journal, so that a making
    // killed part-way leaves an empty file (SQLite rolls the journal back
    // at the next opening), never a database that is not yet an archive;
    // the transaction also finds out whether another process made it first.
    exec("BEGIN IMMEDIATE");
    try {
      if (integer("SELECT count(*) FROM sqlite_schema") == 0) {
        exec(kSchema);
        exec("PRAGMA application_id = " + std::to_string(kArchiveApplicationId));
        exec("PRAGMA user_version = " + std::to_string(kArchiveFormat));
      }
      exec("COMMIT");
    } catch (...) {
      if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    identify();
  }

  std::string path_;
  ArchiveOptions options_;
  bool readOnly_ = false;
  bool immutable_ = false;  // opened as a file that does not change
  sqlite3* db_ = nullptr;
  std::array<sqlite3_stmt*, slotCount> statements_{};
};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path, const ArchiveOptions& options) {
  return std::make_unique<SqliteStore>(path, options);
}

}  // namespace Net::Beacon::detail
