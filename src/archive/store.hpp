// Where an archive keeps its rows: the few operations its logic needs, so
// that another database could serve them. SQLite's is the one there is
// (sqlite_store.hpp).
#ifndef BEACON_ARCHIVE_STORE_HPP
#define BEACON_ARCHIVE_STORE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/row.hpp"
#include "beacon/version.hpp"  // BEACON_ABI

namespace Net::Beacon::inline BEACON_ABI::detail {

// Every failure is an `ArchiveError` naming the store's path.
class Store {
 public:
  virtual ~Store() = default;

  virtual const std::string& path() const noexcept = 0;
  virtual bool readOnly() const noexcept = 0;

  // Another connection to the same file, read-only: for reading on another
  // thread while this one writes.
  virtual std::unique_ptr<Store> reader() const = 0;

  // Runs `work` in one write transaction, waiting for another writer up to
  // the store's time-out; when `work` or the commit throws, nothing of it
  // stays.
  virtual void write(const std::function<void()>& work) = 0;

  // Reads, in a transaction each, or in the write transaction under way.
  virtual std::optional<Row> find(std::int64_t stamp) = 0;
  // The first row after `stamp`, or the last before it: stamp and `joined`.
  struct Neighbour {
    std::int64_t stamp;
    bool joined;
  };
  virtual std::optional<Neighbour> after(std::int64_t stamp) = 0;
  virtual std::optional<Neighbour> before(std::int64_t stamp) = 0;
  // Up to `limit` rows stamped in [from, to], oldest first, appended to `rows`.
  virtual void read(std::int64_t from, std::int64_t to, std::size_t limit,
                    std::vector<Row>& rows) = 0;
  // The stamp of the row `n` rows past the first stamped at or after
  // `from` (0: that one); nothing when there are not so many.
  virtual std::optional<std::int64_t> stampAfter(std::int64_t from, std::size_t n) = 0;
  virtual std::optional<Row> newest() = 0;
  virtual std::size_t count() = 0;
  // The other rows kept for `stamp`, first kept first.
  virtual std::vector<Row> others(std::int64_t stamp) = 0;
  // The checkpoint kept under `key` (a fingerprint).
  virtual std::optional<std::int64_t> checkpoint(std::string_view key) = 0;

  // Writes, only within `write`.
  virtual void insert(const Row& row) = 0;
  virtual void setJoined(std::int64_t stamp, bool joined) = 0;
  // Counts another row met for `row.stamp` and, when `keep`, keeps it.
  virtual void addOther(const Row& row, bool keep) = 0;
  virtual void setCheckpoint(std::string_view key, std::optional<std::int64_t> stamp) = 0;
  // Every checkpoint at or after `stamp` moves to the row before it, or
  // goes when there is none.
  virtual void lowerCheckpoints(std::int64_t stamp) = 0;
};

}  // namespace Net::Beacon::detail

#endif  // BEACON_ARCHIVE_STORE_HPP
