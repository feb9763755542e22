// The directory walk. Its entries come from a walk source (one listing per
// folder level on the heap, read one request at a time or ahead by a pool of
// I/O threads) and it keeps one path buffer for the whole walk, so its stack
// use does not grow with the depth of the tree.
#include "scan/directory_walk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/pest_information.h"
#include "platform/directories.h"
#include "platform/paths.h"
#include "scan/archive_scan.h"
#include "scan/file_identification.h"
#include "scan/walk_source.h"

namespace kv {
namespace {

bool IsSeparator(char c) { return c == '/' || c == platform::kPathSeparator; }

// Where a walk stands in its tree. It also advises a read-ahead source, on
// its own thread, which files it would open.
class Walk final : public ReadAheadAdvisor {
 public:
  Walk(const ScanServices& services, const ScanTarget& target)
      : services_(services), target_(target), archives_(services, target) {}

  int32_t Run(const char* path);

  bool WouldOpen(const char* name, const char* path) override {
    return services_.masks.Matches(name) && services_.exclusions.IsExcluded(path) == 0;
  }
  HeadPlan Plan() override {
    return HeadPlan{services_.control.ScanMode() != 0, services_.control.MaxScanFileSize()};
  }

 private:
  // How the file at path_ is opened, if the walk opens it at all.
  enum class Opening { kNever, kFromListing, kByPath };

  // What became of one file, decided where the walk opens and reads it.
  struct Examined {
    Outcome outcome = Outcome::kClean;
    uint32_t system_error = 0;
    _PEST_INFORMATION* info = nullptr;
    int archive_kind = UNZIP32_KIND_NONE;
    bool starts_like_zip = false;
  };

  void StartSource();
  void WalkFolder();
  void EnterFolder();
  // Examines the file at path_ and reports it; false when the callback
  // asked to end the folder.
  bool ExamineFile(Opening opening);
  Examined Identify(OpenedFile& opened, const char* reported_name);
  // The kind of container the file is opened as (UNZIP32_KIND_NONE: none),
  // by its first bytes, among the kinds the host lets walks open.
  int ArchiveKind(FileHead& head) const;
  // Reports path_ with no record; false when the callback asked to end
  // the folder.
  bool ReportPath(Outcome outcome, uint32_t system_error = 0);
  std::string& Reported();
  void Compose(size_t folder_length, const char* name);
  bool Stopping() const { return services_.control.StopRequested(); }

  const ScanServices& services_;
  const ScanTarget& target_;
  ArchiveScanner archives_;
  std::unique_ptr<WalkSource> source_;
  std::vector<size_t> level_lengths_;  // each level's own path in path_
  std::string path_;                   // the full path of the current entry
  std::string reported_;               // path_ cut to fit, when it does not
  int32_t count_ = 0;
};

int32_t Walk::Run(const char* path) {
  path_ = path;
  // One trailing separator is dropped; a root stays a root.
  if (path_.size() > 1 && IsSeparator(path_.back())) path_.pop_back();
  switch (platform::GetPathKind(path_.c_str())) {
    case platform::PathKind::kMissing:
      services_.exclusions.Load();
      return 0;
    case platform::PathKind::kFile: {
      services_.exclusions.Load();
      services_.control.WaitWhilePaused();
      if (Stopping()) return 0;
      const size_t cut = path_.find_last_of(std::string("/") + platform::kPathSeparator);
      const char* name = path_.c_str() + (cut == std::string::npos ? 0 : cut + 1);
      if (services_.masks.Matches(name)) {
        ExamineFile(Opening::kByPath);
      } else {
        ReportPath(Outcome::kMasked);
      }
      return count_;
    }
    case platform::PathKind::kFolder: {
      StartSource();
      services_.exclusions.Load();
      uint32_t system_error = 0;
      if (source_->EnterRoot(path_.c_str(), &system_error)) {
        level_lengths_.push_back(path_.size());
      } else {
        ReportPath(Outcome::kFolderUnreadable, system_error);
      }
      WalkFolder();
      return count_;
    }
  }
  return count_;
}

void Walk::StartSource() {
  // The pool's threads are made here and joined when the walk ends.
  if (services_.io_threads > 1) {
    source_ = MakeReadAheadSource(std::min(services_.io_threads, kMaxReadAheadThreads), *this,
                                  services_.control);
  }
  if (!source_) source_ = MakeSequentialSource();
}

void Walk::EnterFolder() {
  services_.exclusions.Load();
  uint32_t system_error = 0;
  if (source_->EnterFolder(path_.c_str(), &system_error)) {
    level_lengths_.push_back(path_.size());
  } else if (!ReportPath(Outcome::kFolderUnreadable, system_error) && source_->InFolder()) {
    // The callback ended the folder that holds it.
    source_->LeaveFolder();
    level_lengths_.pop_back();
  }
}

void Walk::Compose(size_t folder_length, const char* name) {
  path_.resize(folder_length);
  if (path_.empty() || !IsSeparator(path_.back())) path_ += platform::kPathSeparator;
  path_ += name;
}

std::string& Walk::Reported() {
  if (path_.size() <= kMaxReportedPathLength) return path_;
  reported_ = CutToFit(path_);
  return reported_;
}

bool Walk::ReportPath(Outcome outcome, uint32_t system_error) {
  if (!target_.Takes(outcome, false)) return true;
  EntryReport report;
  report.path = Reported().data();
  report.outcome = outcome;
  report.system_error = system_error;
  return target_.Report(report, &count_);
}

void Walk::WalkFolder() {
  WalkEntry entry;
  while (source_->InFolder()) {
    services_.control.WaitWhilePaused();
    if (Stopping()) return;
    if (!source_->Next(&entry)) {
      const size_t folder_length = level_lengths_.back();
      level_lengths_.pop_back();
      if (const uint32_t error = source_->ListingError(); error != 0) {
        // Listed part way: the folder is reported as one that could not be.
        path_.resize(folder_length);
        if (!ReportPath(Outcome::kFolderUnreadable, error) && source_->InFolder()) {
          source_->LeaveFolder();
          level_lengths_.pop_back();
        }
      }
      continue;
    }
    Compose(level_lengths_.back(), entry.name);
    switch (entry.kind) {
      case platform::EntryKind::kFolder:
        EnterFolder();
        break;
      case platform::EntryKind::kLinkedFolder:
        break;  // a link may lead back up the tree: never followed
      case platform::EntryKind::kFile:
      case platform::EntryKind::kOther: {
        const bool go_on =
            !services_.masks.Matches(entry.name)
                ? ReportPath(Outcome::kMasked)
                : ExamineFile(entry.kind == platform::EntryKind::kFile ? Opening::kFromListing
                                                                       : Opening::kNever);
        if (!go_on) {
          source_->LeaveFolder();
          level_lengths_.pop_back();
        }
        break;
      }
    }
  }
}

bool Walk::ExamineFile(Opening opening) {
  std::string& reported = Reported();
  Examined examined;
  // Only a regular file is opened, and an excluded one not at all: not even
  // its members are looked at.
  if (opening == Opening::kNever) {
    examined.outcome = Outcome::kNotRegular;
  } else if (services_.exclusions.IsExcluded(path_.c_str()) != 0) {
    examined.outcome = Outcome::kExcluded;
  } else {
    OpenedFile opened;
    if (opening == Opening::kFromListing) {
      source_->OpenFile(path_.c_str(), Plan(), &opened);
    } else {
      platform::OpenError error;
      opened.file = platform::InputFile::Open(path_.c_str(), platform::Sharing::kReadOnly, &error);
      if (opened.file) {
        opened.size = opened.file->Size();
      } else {
        opened.not_regular = error.not_regular;
        opened.system_error = error.system_error;
      }
    }
    if (opened.file) {
      examined = Identify(opened, reported.c_str());
    } else {
      examined.outcome = opened.not_regular ? Outcome::kNotRegular : Outcome::kUnreadable;
      examined.system_error = opened.system_error;
    }
  }
  EntryReport report;
  report.info = examined.info;
  report.outcome = examined.outcome;
  report.system_error = examined.system_error;
  // An archive's members are reported before the archive itself.
  if (examined.archive_kind != UNZIP32_KIND_NONE) {
    count_ += archives_.Scan(path_.c_str(), reported, examined.archive_kind, &report.container);
    // A program that merely starts like a self-extractor and holds no ZIP
    // is no damaged archive: nothing of it was missed.
    if (!examined.starts_like_zip && examined.archive_kind == UNZIP32_KIND_ZIP &&
        (report.container == ContainerOutcome::kUnreadable ||
         report.container == ContainerOutcome::kNoReader)) {
      report.container = ContainerOutcome::kNone;
    }
  }
  // The report's path is the walk's own buffer; hosts may not keep it.
  report.path = reported.data();
  return target_.Report(report, &count_);
}

int Walk::ArchiveKind(FileHead& head) const {
  const uint32_t kinds = services_.control.ArchiveKinds();
  if (head.StartsLikeZip())
    return (kinds & kArchiveZip) != 0 ? UNZIP32_KIND_ZIP : UNZIP32_KIND_NONE;
  const UnzipLibrary& unzip = services_.unzip;
  const bool containers =
      unzip.ready && unzip.reads_containers() && (kinds & (kArchiveGzip | kArchiveTar)) != 0;
  // A tar header is 512 bytes; the other tests need two.
  const std::span<const uint8_t> first = head.First(containers ? 512 : 2);
  // Self-extracting archives: an executable stub, then the ZIP. The unzip
  // library finds the end record, or refuses the file quietly.
  if ((kinds & kArchiveZipBehindPrefix) != 0 && first.size() >= 2 && first[0] == 'M' &&
      first[1] == 'Z') {
    return UNZIP32_KIND_ZIP;
  }
  if (!containers) return UNZIP32_KIND_NONE;
  const int kind = unzip.container_kind(reinterpret_cast<const char*>(first.data()),
                                        static_cast<uint32_t>(first.size()));
  if (kind == UNZIP32_KIND_GZIP && (kinds & kArchiveGzip) != 0) return kind;
  if (kind == UNZIP32_KIND_TAR && (kinds & kArchiveTar) != 0) return kind;
  return UNZIP32_KIND_NONE;
}

Walk::Examined Walk::Identify(OpenedFile& opened, const char* reported_name) {
  Examined examined;
  if (!opened.size) {
    examined.outcome = Outcome::kUnreadable;
    examined.system_error = opened.system_error;
    return examined;
  }
  if (opened.system_error != 0) {
    // Its head could not be read ahead: neither a verdict nor an archive.
    examined.outcome = Outcome::kUnreadable;
    examined.system_error = opened.system_error;
    return examined;
  }
  const uint64_t size = *opened.size;
  const SizeSelection selection =
      services_.control.ScanMode() == 0 ? SizeSelection::kExactSizeOnly : SizeSelection::kAnySize;
  // The size limit spares the file's own fingerprint, not its members.
  const bool fingerprinted = size <= services_.control.MaxScanFileSize();
  // Every file within the limit is fingerprinted in full mode: its ZIP test
  // reads the whole head at once.
  FileHead head(*opened.file, size, fingerprinted && selection == SizeSelection::kAnySize);
  if (opened.head_read > 0) head.Preload(opened.head.data(), opened.head_read);
  examined.archive_kind = ArchiveKind(head);
  examined.starts_like_zip = head.StartsLikeZip();
  if (head.read_error() != 0) {
    // Not even its first bytes: neither a verdict nor an archive.
    examined.archive_kind = UNZIP32_KIND_NONE;
    examined.outcome = Outcome::kUnreadable;
    examined.system_error = head.read_error();
    return examined;
  }
  if (!fingerprinted) {
    examined.outcome = Outcome::kTooLarge;
    return examined;
  }
  bool cleared_by_size = false;
  examined.info =
      IdentifyFile(head, size, selection, services_.database, reported_name, &cleared_by_size);
  if (head.read_error() != 0) {
    DeletePestInformation(examined.info);
    examined.info = nullptr;
    examined.outcome = Outcome::kUnreadable;
    examined.system_error = head.read_error();
  } else if (examined.info != nullptr) {
    examined.outcome = Outcome::kDetected;
  } else {
    examined.outcome = cleared_by_size ? Outcome::kSizeCleared : Outcome::kClean;
  }
  return examined;
}

}  // namespace

int32_t WalkFileOrDirectory(const char* path, const ScanServices& services,
                            const ScanTarget& target) {
  if (path == nullptr) return 0;
  Walk walk(services, target);
  return walk.Run(path);
}

bool IsZipFile(const char* path) {
  std::optional<platform::InputFile> file = platform::InputFile::Open(path);
  if (!file) return false;
  uint8_t bytes[2] = {0, 0};
  return file->ReadUpTo(bytes, 2) == 2 && bytes[0] == 0x50 && bytes[1] == 0x4B;
}

}  // namespace kv
