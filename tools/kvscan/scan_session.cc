// The reports of one kvscan run.
#include "scan_session.h"

#include <cstddef>

#include "report_format.h"
#include "terminal.h"

namespace kv::kvscan {
namespace {
#if defined(_WIN32)
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";
#endif
}  // namespace

ScanState scan_state;

std::string_view FolderOf(std::string_view path) {
  const size_t member = path.find('|');
  if (member != std::string_view::npos) path = path.substr(0, member);  // the archive
  size_t cut = path.find_last_of(kSeparators);
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) cut = 1;
  return path.substr(0, cut);
}

namespace {

// Counts one report by its outcome and prints it as the options say.
void Handle(const Report& report) {
  scan_state.reports++;
  if (report.detected) scan_state.detections++;
  {
    // Assigned in place: the status line's folder costs no allocation per
    // report once it has grown to the longest folder.
    std::lock_guard<std::mutex> lock(scan_state.folder_mutex);
    scan_state.current_folder.assign(FolderOf(report.path));
  }
  const bool error = IsReadError(report.outcome);
  const char* skipped = SkipReason(report.outcome);
  switch (report.outcome) {
    case KV_OUTCOME_CLEAN:
    case KV_OUTCOME_DETECTED:
    case KV_OUTCOME_SIZE_CLEARED:
      scan_state.examined++;
      break;
    case KV_OUTCOME_EXCLUDED:
      scan_state.excluded++;
      break;
    case KV_OUTCOME_MASKED:
      scan_state.masked++;
      break;
    case KV_OUTCOME_NOT_REGULAR:
      scan_state.not_regular++;
      break;
    case KV_OUTCOME_TOO_LARGE:
      scan_state.too_large++;
      break;
    case KV_OUTCOME_ARCHIVE_LIMIT:
      scan_state.archive_limit++;
      break;
    default:
      break;
  }
  if (error) scan_state.errors++;
  const char* warning = ContainerWarning(report.container);
  if (warning != nullptr) scan_state.errors++;

  // What could not be read is never passed over in silence: printed among
  // the results, or under --quiet as a message.
  bool printed = !scan_state.quiet;
  if (skipped != nullptr && !scan_state.show_skipped) printed = false;
  if (scan_state.infected_only && !report.detected && !error) printed = false;
  if (printed) {
    // Only the form the output writes is built.
    if (scan_state.output->json()) {
      scan_state.output->Object(ReportObject(report));
    } else {
      scan_state.output->Text(ReportLine(report));
    }
  } else if (error && scan_state.quiet) {
    scan_state.output->Note(report.path + ": " + report.error);
  }
  if (warning != nullptr) scan_state.output->Note("warning: " + report.path + ": " + warning);
}

}  // namespace

int32_t KV_CDECL OnReport(char* path, int32_t detected, _PEST_INFORMATION* info,
                          int32_t /*user_value*/) {
  if (path == nullptr) {  // the end notification of an asynchronous walk
    scan_state.walk_ended = true;
    return 0;
  }
  // A Ctrl-C that came between our check and the walk's start.
  if (scan_state.interrupted) kvStopScan();
  Report report;
  report.path = scan_state.shown_paths.Show(path);
  report.detected = detected != 0 && info != nullptr;
  report.outcome = report.detected ? KV_OUTCOME_DETECTED : KV_OUTCOME_CLEAN;
  if (report.detected) {
    report.pest_id = info->dwPestID;
    report.pest_name = info->lpszPestName != nullptr ? info->lpszPestName : "";
    report.pvt = info->dwPVT;
    report.size_match = info->bSizeMatch != 0;
  }
  Handle(report);
  if (info != nullptr) kvDeallocatePestInformation(info);
  return 1;
}

int32_t KV_CDECL OnScanReport(const KV_SCAN_REPORT* record, void* /*context*/) {
  if (scan_state.interrupted) kvStopScan();
  // Fields past the record's size were not filled by this engine.
  const auto has = [record](size_t end) { return record->cbSize >= end; };
  Report report;
  report.path = scan_state.shown_paths.Show(record->lpszPath != nullptr ? record->lpszPath : "");
  _PEST_INFORMATION* info = record->lpInfo;
  report.detected = info != nullptr;
  report.outcome = has(offsetof(KV_SCAN_REPORT, dwOutcome) + sizeof(uint32_t))
                       ? record->dwOutcome
                       : (report.detected ? KV_OUTCOME_DETECTED : KV_OUTCOME_CLEAN);
  if (report.detected) {
    report.outcome = KV_OUTCOME_DETECTED;
    report.pest_id = info->dwPestID;
    report.pest_name = info->lpszPestName != nullptr ? info->lpszPestName : "";
    report.pvt = info->dwPVT;
    report.size_match = info->bSizeMatch != 0;
  }
  if (report.outcome == KV_OUTCOME_MEMBER_UNREADABLE) {
    report.error = "cannot be extracted: damaged or encrypted";
  } else if (IsReadError(report.outcome)) {
    report.error = SystemErrorText(has(offsetof(KV_SCAN_REPORT, dwSystemError) + sizeof(uint32_t))
                                       ? record->dwSystemError
                                       : 0);
  }
  if (has(offsetof(KV_SCAN_REPORT, dwContainerOutcome) + sizeof(uint32_t))) {
    report.container = record->dwContainerOutcome;
  }
  Handle(report);
  if (info != nullptr) kvDeallocatePestInformation(info);
  return 1;
}

SkipCounts SkippedSoFar() {
  SkipCounts counts;
  counts.excluded = scan_state.excluded;
  counts.masked = scan_state.masked;
  counts.not_regular = scan_state.not_regular;
  counts.too_large = scan_state.too_large;
  counts.archive_limit = scan_state.archive_limit;
  return counts;
}

std::string StatusText(double seconds, bool paused, int columns) {
  const uint64_t files = scan_state.reports;
  const uint64_t rate = seconds > 0.05 ? static_cast<uint64_t>(files / seconds) : 0;
  std::string text = std::to_string(files) + " files, " +
                     std::to_string(scan_state.detections.load()) + " detections, " +
                     std::to_string(rate) + " files/s" + (paused ? " [paused: p resumes]  " : "  ");
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(scan_state.folder_mutex);
    folder = scan_state.current_folder;
  }
  folder = EscapeForText(folder);  // no control of a name reaches the terminal
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 1;
  if (text.size() + folder.size() > room) {
    const size_t keep = room > text.size() + 3 ? room - text.size() - 3 : 0;
    folder = "..." + folder.substr(folder.size() - std::min(keep, folder.size()));
  }
  return text + folder;
}

}  // namespace kv::kvscan
