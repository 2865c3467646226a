// range --archive FILE FROM TO and export --archive FILE [--xml DIR]
// FROM TO: the archived records of a range, read offline.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>  // std::strerror
#include <optional>
#include <span>
#include <string>

#include "archive_reading.hpp"
#include "beacon/beacon.hpp"
#include "commands.hpp"
#include "messages.hpp"
#include "record_document.hpp"
#include "walk_summary.hpp"

namespace beacon_record {

using namespace Net::Beacon;

namespace {

// A folder that export --xml writes into, one new file a record.
class XmlFolder {
 public:
  explicit XmlFolder(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      throw OutputError("cannot write into " + quoted(path) + ": " + std::strerror(errno));
    }
  }
  ~XmlFolder() { ::close(fd_); }
  XmlFolder(const XmlFolder&) = delete;
  XmlFolder& operator=(const XmlFolder&) = delete;

  // Writes `document` as a new file `name` (digits and "-" alone, so that
  // it cannot name a path outside the folder); a file already there, even a
  // link, is never written over.
  void write(const std::string& name, const std::string& document) const {
    const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0644);
    if (fd < 0) throw OutputError(failure(name, errno));
    std::string_view left = document;
    while (!left.empty()) {
      const ::ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : EIO;
        ::close(fd);
        ::unlinkat(fd_, name.c_str(), 0);  // no half a document left behind
        throw OutputError(failure(name, error));
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) throw OutputError(failure(name, errno));
  }

 private:
  std::string failure(const std::string& name, int error) const {
    return "cannot write " + quoted(path_ + '/' + name) + ": " + std::strerror(error);
  }

  std::string path_;
  int fd_ = -1;
};

// The records of the range: as `records` prints them, or into `folder`;
// then the summary on standard error, so that standard output holds
// records only.
int printArchived(const std::string& path, std::int64_t from, std::int64_t to,
                  const Output& records, const XmlFolder* folder, bool jsonSummary) {
  ArchiveOptions options;
  options.readOnly = true;
  const Archive archive(path, options);
  const auto started = std::chrono::steady_clock::now();
  WalkSummary summary;
  summary.askedFrom = from;
  summary.askedTo = to;
  readArchive(archive, summary, [&](std::span<const ArchivedRecord> part) {
    std::string lines;  // a part whole or not at all, should a field fail
    for (const ArchivedRecord& r : part) {
      if (folder) {
        folder->write(std::to_string(r.record.timeStamp()) + ".xml", recordDocument(r.record));
        summary.tally.take(r.record);
      } else {
        lines += records.recordLine(r.record);
      }
    }
    if (!folder) {
      writeOut(lines);
      for (const ArchivedRecord& r : part) summary.tally.take(r.record);
    }
    return true;
  });
  summary.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string said = summaryLine(summary, jsonSummary);
  writeErr(jsonSummary ? said : "beacon-record: " + said);
  return summary.tally.records == 0 ? kAbsent : kOk;
}

}  // namespace

int rangeFromArchive(const std::string& path, std::int64_t from, std::int64_t to,
                     const Output& output) {
  return printArchived(path, from, to, output, nullptr, output.json());
}

// JSON lines, whatever --json says, since they alone keep every record
// whole, as verify reads them back; --json makes the summary JSON too.
int exportRecords(const CommandLine& line, const Output& output) {
  const CommandWords& words = line.words;
  if (!words.has("--archive")) throw UsageError("export needs --archive FILE");
  words.expectOperands(2, "FROM and TO");
  const std::int64_t from = timeArgument("FROM", words.operands()[0]);
  const std::int64_t to = timeArgument("TO", words.operands()[1]);
  std::optional<XmlFolder> folder;
  if (words.has("--xml")) folder.emplace(words.values("--xml")[0]);
  return printArchived(words.values("--archive")[0], from, to, Output(true),
                       folder ? &*folder : nullptr, output.json());
}

}  // namespace beacon_record
