// What a scan needs from its caller while it runs: where to report, the
// pause gate and stop request, and the settings read afresh for every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/pest_database.h"
#include "exclusions/exclusion_list.h"
#include "kvserver.h"
#include "scan/file_masks.h"
#include "scan/unzip_library.h"

namespace kv {

// Report names never exceed the hosts' 4,096-byte path buffers.
inline constexpr size_t kMaxReportedPathLength = 4095;
// Stands in the middle of a name cut to fit; '<' and '>' are never part of
// a Windows file name, so the marker cannot be mistaken for one.
inline constexpr char kCutMarker[] = "<...>";

// `name` if it fits kMaxReportedPathLength, else its start and its end
// around kCutMarker, kMaxReportedPathLength characters in all.
std::string CutToFit(const std::string& name);

// What the walk did with one entry; the values are the interface's.
enum class Outcome : uint32_t {
  kClean = KV_OUTCOME_CLEAN,
  kDetected = KV_OUTCOME_DETECTED,
  kSizeCleared = KV_OUTCOME_SIZE_CLEARED,
  kExcluded = KV_OUTCOME_EXCLUDED,
  kMasked = KV_OUTCOME_MASKED,
  kNotRegular = KV_OUTCOME_NOT_REGULAR,
  kTooLarge = KV_OUTCOME_TOO_LARGE,
  kUnreadable = KV_OUTCOME_UNREADABLE,
  kFolderUnreadable = KV_OUTCOME_FOLDER_UNREADABLE,
  kMemberUnreadable = KV_OUTCOME_MEMBER_UNREADABLE,
  kArchiveLimit = KV_OUTCOME_ARCHIVE_LIMIT,
};

// What became of an archive's members (any container kind the scanner
// opens), told with the archive file's own report.
enum class ContainerOutcome : uint32_t {
  kNone = KV_CONTAINER_NONE,
  kExamined = KV_CONTAINER_EXAMINED,
  kUnreadable = KV_CONTAINER_UNREADABLE,
  kIncomplete = KV_CONTAINER_INCOMPLETE,
  kNoReader = KV_CONTAINER_NO_READER,
};

// The worse of two outcomes of the same container: a problem met at any
// level of nesting stays with the archive file that holds it.
ContainerOutcome Worse(ContainerOutcome a, ContainerOutcome b);

// One report as the walk or the archive scanner makes it.
struct EntryReport {
  char* path = nullptr;               // the scanner's own buffer
  _PEST_INFORMATION* info = nullptr;  // handed over when delivered, else released
  Outcome outcome = Outcome::kClean;
  uint32_t system_error = 0;
  ContainerOutcome container = ContainerOutcome::kNone;
  bool member = false;  // an archive member, not a file on disk
};

// Whether the classic walk reports such an entry (as detected or not):
// the files it came to, whatever became of them, and the members it
// examined or left to a bound; never folders, masked names, members it
// could not extract or did not select.
bool ClassicWalkReports(Outcome outcome, bool member);

// The host's callbacks of one scan: the classic ones (which hear of the
// entries the classic walk reports, without their outcome), or the
// extended ones (which hear of every entry, with the `flags` of
// kvScanFileOrDirectoryEx choosing the optional ones). The record handed
// over belongs to the host from then on.
class ScanTarget {
 public:
  ScanTarget(ScanCallback callback, ScanCallbackStdcall stdcall_callback, int32_t user_value)
      : callback_(callback), stdcall_callback_(stdcall_callback), user_value_(user_value) {}
  static ScanTarget Extended(KvScanReportCallback callback,
                             KvScanReportCallbackStdcall stdcall_callback, void* context,
                             uint32_t flags);

  // Whether a report of this kind reaches the host: a scanner may spare
  // itself the work of one that does not.
  bool Takes(Outcome outcome, bool member) const;

  // Calls the callback (the cdecl one when both are given) when the target
  // takes the report and counts it in `*count`; a record it does not take,
  // or that finds no callback, is released here. False when the callback
  // returned 0: the current folder (or archive) ends.
  bool Report(const EntryReport& report, int32_t* count) const;

 private:
  ScanTarget() = default;

  ScanCallback callback_ = nullptr;
  ScanCallbackStdcall stdcall_callback_ = nullptr;
  int32_t user_value_ = 0;
  bool extended_ = false;
  KvScanReportCallback report_callback_ = nullptr;
  KvScanReportCallbackStdcall report_stdcall_callback_ = nullptr;
  void* context_ = nullptr;
  uint32_t flags_ = 0;
};

// Container kinds a walk may open (kvSetArchiveKinds): ZIP archives, ZIPs
// behind a prefix (in files starting with "MZ", where self-extracting
// archives live), gzip streams and tar archives. The classic exports open
// the first two, as hosts of the classic interface expect.
inline constexpr uint32_t kArchiveZip = 1;
inline constexpr uint32_t kArchiveZipBehindPrefix = 2;
inline constexpr uint32_t kArchiveGzip = 4;
inline constexpr uint32_t kArchiveTar = 8;
inline constexpr uint32_t kClassicArchiveKinds = kArchiveZip | kArchiveZipBehindPrefix;
inline constexpr uint32_t kAllArchiveKinds = kClassicArchiveKinds | kArchiveGzip | kArchiveTar;

class ScanControl {
 public:
  virtual ~ScanControl() = default;
  // Returns once the scan may go on (at once unless paused).
  virtual void WaitWhilePaused() = 0;
  // True while the host has the scan paused: threads working for the walk
  // start nothing new then.
  virtual bool Paused() const { return false; }
  // True once the host asked every running scan to end.
  virtual bool StopRequested() const = 0;
  virtual int32_t ScanMode() const = 0;
  virtual uint32_t MaxScanFileSize() const = 0;
  // The container kinds the walk opens (kArchive... bits).
  virtual uint32_t ArchiveKinds() const { return kClassicArchiveKinds; }
};

// How far one archive found by the walk may take the scan, nested archives
// included. Past a bound members are still reported, undetected, but
// nothing more is extracted or opened.
struct ArchiveLimits {
  // Archives opened one inside the other, the walk's own archive being the
  // first: a member that is an archive at this depth is reported but not
  // opened.
  int max_depth = 16;
  // Members listed, over every level.
  uint64_t max_members = 200'000;
  // Bytes extracted into memory, over every level.
  uint64_t max_extracted_bytes = uint64_t{4} << 30;
};

// Everything a walk reads besides its target; owned by the caller.
struct ScanServices {
  PestDatabase& database;
  ExclusionList& exclusions;
  const FileMasks& masks;
  ScanControl& control;
  const UnzipLibrary& unzip;  // archives are opened only when it is ready
  ArchiveLimits archive_limits = {};
  // I/O threads reading ahead of the walk; 1 walks one request at a time.
  int io_threads = 1;
};

}  // namespace kv
