// The exclusion list: the entries of "excluded.dat" in memory, the
// operations behind the exclusion exports, and the matching rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "exclusions/exclusion_matcher.h"
#include "exclusions/exclusion_store.h"
#include "platform/file_system.h"

namespace kv {

// Put in place of removed entries until the list is rewritten.
inline constexpr char kDeletionMarker[] = "badfood";
// Shown once for every load that finds the list changed behind our back.
inline constexpr char kTamperedListMessage[] =
    "Trovalen has detected an unauthorized change to excluded.dat. Its content "
    "will be discarded.";

// What a list needs from outside; tests give their own folder, message sink
// and file system.
struct ExclusionListOptions {
  std::function<std::string()> file_path = ExclusionFilePath;
  // Called without the list's lock held: the Windows message box runs the
  // thread's message loop, from which the host's own code may call back
  // into the list. Empty: the platform's.
  std::function<void(const char*)> show_message;
  // Never null; outlives the list.
  platform::FileSystem* files = &platform::FileSystem::Default();
};

class ExclusionList {
 public:
  ExclusionList();
  explicit ExclusionList(ExclusionListOptions options);
  ExclusionList(const ExclusionList&) = delete;
  ExclusionList& operator=(const ExclusionList&) = delete;

  // --- The store. ---
  // Empties the list and ends any enumeration.
  void Clear();
  // Rebuilds the list from the file after checking its stamp, unless the
  // file, its stamp and its times are as the last successful load found
  // them (the list would come out the same), or the file is still missing
  // where the last load found none (the list stays empty). False when
  // the stamp failed (the file is emptied, the message shown) or the file
  // could not be opened. Lines are cut at the first '|'; empty lines and
  // lines of more than 259 characters before the cut are skipped whole.
  bool Load();
  // Rewrites the file without the deletion markers and stamps it, in one
  // step (see ReplaceExclusionFile). False when the file does not open for
  // writing or any step failed; the file and its stamp are then unchanged.
  bool Save();
  // Adds the short form of `path` without one trailing separator as a line
  // of its own at the end of the file, and stamps it, in one step. False
  // when the file could not be written (it is then unchanged), or when the
  // text could never load back as this one entry (empty, longer than 259
  // characters, holding a line end or '|'). The list is not reloaded.
  bool Append(const char* path);

  // --- The exports. ---
  // 1 when the path is excluded afterwards (added now or before), else 0.
  int32_t Add(const char* path);
  // 1 when at least one entry equal to `text` (ignoring ASCII case, one
  // trailing separator dropped) was removed and the file rewritten. 0 when
  // none matched or the rewrite failed: the file, its stamp and the list in
  // memory are then as they were.
  int32_t Remove(const char* text);
  // Reloads and starts an enumeration; the first entry or null.
  const char* First();
  // The next entry of the enumeration, or null at its end, before any
  // First, or once a reload ended the enumeration.
  const char* Next();
  // 1 when an entry names the path or a folder holding it at any depth
  // (short forms compared), or the path as given contains "QUARANTINE" or
  // "_RESTORE" (ASCII case ignored); else 0. Does not reload.
  int32_t IsExcluded(const char* path);

  std::vector<std::string> entries() const;

 private:
  // Each public function takes the lock once and calls the functions below,
  // which expect it held. A load that finds the file tampered with sets
  // `*tampered`, and the message is shown once the lock is released.
  template <typename Operation>
  auto UnderLock(Operation operation) EXCLUDES(mutex_);
  void ClearEntries() REQUIRES(mutex_);
  bool LoadFromFile(bool* tampered) REQUIRES(mutex_);
  bool WriteEntries(const std::vector<std::string>& entries) REQUIRES(mutex_);
  bool AppendToFile(const char* path) REQUIRES(mutex_);
  const char* NextEntry() REQUIRES(mutex_);
  bool Matches(const char* path) const REQUIRES(mutex_);

  ExclusionListOptions options_;
  mutable Mutex mutex_;
  std::vector<std::string> entries_ GUARDED_BY(mutex_);
  // The entries as paths are matched against them, made once per load so
  // that matching a path allocates nothing per entry.
  ExclusionMatcher matcher_ GUARDED_BY(mutex_);
  size_t cursor_ GUARDED_BY(mutex_) = 0;
  bool enumerating_ GUARDED_BY(mutex_) = false;
  // The file as the list was last loaded from it, while that proves the
  // list current.
  std::optional<platform::FileVersion> loaded_version_ GUARDED_BY(mutex_);
  // The path at which the last load found no file (its version could not
  // be queried and it did not open), while the list is empty for that.
  std::string missing_path_ GUARDED_BY(mutex_);
};

}  // namespace kv
