// Where the directory walk gets its folders' entries and its files' opens
// from: the walk's own thread one request at a time, or a pool of I/O
// threads reading ahead of it. Either way the walk sees the same entries in
// the same order and makes every decision itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/head_crc.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "scan/scan_control.h"

namespace kv {

// How much of a file's head the walk will want, as its settings stood when
// the read was issued: the ZIP test's two bytes, or in full mode the whole
// head of a file within the size limit.
struct HeadPlan {
  bool full_mode = false;
  uint32_t max_scan_file_size = 0;
  size_t BytesFor(uint64_t size) const;
};

// One file as it was opened for the walk. `head` holds the first
// `head_read` bytes asked for (zeros where a short read left some out); the
// file is positioned after them, so the walk reads on from there if it
// wants more than was read ahead. Sized as read: two bytes in size mode.
struct OpenedFile {
  std::optional<platform::InputFile> file;
  std::optional<uint64_t> size;
  std::vector<uint8_t> head;
  size_t head_read = 0;
  // The system's error code when the open, the size or the head read
  // failed; 0 otherwise.
  uint32_t system_error = 0;
  // The entry was no regular file by the time it was opened.
  bool not_regular = false;
};

// One entry of a folder, as listed. `name` stays valid until the next
// Next() or LeaveFolder().
struct WalkEntry {
  const char* name = nullptr;
  platform::EntryKind kind = platform::EntryKind::kOther;
};

// The levels of folders a walk is in, innermost last.
class WalkSource {
 public:
  virtual ~WalkSource() = default;

  // Lists the folder at `path` as the first level. False (no level) when
  // it cannot be listed, with the system's error code in `system_error`.
  virtual bool EnterRoot(const char* path, uint32_t* system_error) = 0;
  // Makes the folder entry Next() returned last, whose full path is
  // `path`, the innermost level. False (no new level) when it cannot be
  // listed.
  virtual bool EnterFolder(const char* path, uint32_t* system_error) = 0;
  virtual bool InFolder() const = 0;
  // The innermost level's next entry; false at its end, when that level is
  // left.
  virtual bool Next(WalkEntry* entry) = 0;
  // Leaves the innermost level with its remaining entries unseen.
  virtual void LeaveFolder() = 0;
  // The system's error code that ended the listing of the level the last
  // Next() left; 0 when that folder was listed whole.
  virtual uint32_t ListingError() const = 0;
  // Opens the file entry Next() returned last, whose full path is `path`.
  // `plan` says how much of its head the walk wants now; the file may come
  // with less (or more) of it read.
  virtual void OpenFile(const char* path, const HeadPlan& plan, OpenedFile* opened) = 0;
};

// Today's walk: each folder listed and each file opened on the walk's
// thread, when the walk gets to it.
std::unique_ptr<WalkSource> MakeSequentialSource();

// What the read-ahead asks the walk, on the walk's thread, before it issues
// any read: whether the walk, as things stand, would open the file (masks
// and exclusions), and how much of a head it would want.
class ReadAheadAdvisor {
 public:
  virtual ~ReadAheadAdvisor() = default;
  virtual bool WouldOpen(const char* name, const char* path) = 0;
  virtual HeadPlan Plan() = 0;
};

// Entries examined ahead of the walk at most: it bounds the open handles
// (one per file or folder ahead) and the memory (a head buffer each).
inline constexpr size_t kReadAheadWindow = 512;
// The I/O threads a walk uses when the host leaves the choice to the engine.
inline constexpr int kDefaultReadAheadThreads = 8;
// More threads than this gain nothing and only cost memory.
inline constexpr int kMaxReadAheadThreads = 64;

// `threads` I/O threads (2 to kMaxReadAheadThreads) listing folders and
// opening files ahead of the walk. Pool threads issue nothing new while
// `control` says the scan is paused. Null when no thread could be made.
std::unique_ptr<WalkSource> MakeReadAheadSource(int threads, ReadAheadAdvisor& advisor,
                                                const ScanControl& control);

// The full path of `name` in the folder `folder`.
std::string ComposePath(const std::string& folder, const char* name);

}  // namespace kv
