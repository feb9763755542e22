// Reports to the host and the names they carry.
#include "scan/scan_control.h"

#include "common/pest_information.h"

namespace kv {

ContainerOutcome Worse(ContainerOutcome a, ContainerOutcome b) {
  // From best to worst: nothing to say, all examined, some not, none.
  auto rank = [](ContainerOutcome outcome) {
    switch (outcome) {
      case ContainerOutcome::kNone:
        return 0;
      case ContainerOutcome::kExamined:
        return 1;
      case ContainerOutcome::kIncomplete:
        return 2;
      case ContainerOutcome::kUnreadable:
      case ContainerOutcome::kNoReader:
        return 3;
    }
    // A value outside the enumeration ranks as worst.
    return 3;
  };
  return rank(b) > rank(a) ? b : a;
}

bool ClassicWalkReports(Outcome outcome, bool member) {
  switch (outcome) {
    case Outcome::kClean:
    case Outcome::kDetected:
    case Outcome::kArchiveLimit:
      return true;
    // Files on disk are reported whatever the walk could do with them;
    // members only when selected and extracted.
    case Outcome::kSizeCleared:
    case Outcome::kExcluded:
    case Outcome::kNotRegular:
    case Outcome::kTooLarge:
    case Outcome::kUnreadable:
      return !member;
    // The classic walk never reports these, whether on disk or in an archive.
    case Outcome::kMasked:
    case Outcome::kFolderUnreadable:
    case Outcome::kMemberUnreadable:
      return false;
  }
  // An outcome value outside the enumeration is not reported.
  return false;
}

ScanTarget ScanTarget::Extended(KvScanReportCallback callback,
                                KvScanReportCallbackStdcall stdcall_callback, void* context,
                                uint32_t flags) {
  // Built through the private default constructor, so the classic callbacks stay null.
  ScanTarget target;
  target.extended_ = true;
  target.report_callback_ = callback;
  target.report_stdcall_callback_ = stdcall_callback;
  target.context_ = context;
  target.flags_ = flags;
  return target;
}

bool ScanTarget::Takes(Outcome outcome, bool member) const {
  if (!extended_) return ClassicWalkReports(outcome, member);
  // An extended target takes every outcome except masked names and size-cleared archive members,
  // which each need their flag. Size-cleared files on disk always reach it.
  if (outcome == Outcome::kMasked) return (flags_ & KV_SCAN_REPORT_MASKED) != 0;
  if (outcome == Outcome::kSizeCleared && member) {
    return (flags_ & KV_SCAN_REPORT_SIZE_CLEARED_MEMBERS) != 0;
  }
  return true;
}

bool ScanTarget::Report(const EntryReport& report, int32_t* count) const {
  // An untaken report releases its record and returns true, so the walk goes on and `*count` is
  // unchanged.
  if (!Takes(report.outcome, report.member)) {
    DeletePestInformation(report.info);
    return true;
  }
  // Counted before any callback is looked for, so a taken report is counted even when no callback
  // is set.
  ++*count;
  if (extended_) {
    KV_SCAN_REPORT record{};
    record.cbSize = sizeof record;
    record.lpszPath = report.path;
    record.lpInfo = report.info;
    record.dwOutcome = static_cast<uint32_t>(report.outcome);
    record.dwSystemError = report.system_error;
    record.dwContainerOutcome = static_cast<uint32_t>(report.container);
    // The cdecl callback is used when given. A nonzero return lets the walk continue.
    if (report_callback_ != nullptr) return report_callback_(&record, context_) != 0;
    if (report_stdcall_callback_ != nullptr) {
      return report_stdcall_callback_(&record, context_) != 0;
    }
  } else {
    // Classic callbacks get 1 exactly when the record is non-null.
    const int32_t detected = report.info != nullptr ? 1 : 0;
    if (callback_ != nullptr)
      return callback_(report.path, detected, report.info, user_value_) != 0;
    if (stdcall_callback_ != nullptr) {
      return stdcall_callback_(report.path, detected, report.info, user_value_) != 0;
    }
  }
  // Reached only when no callback was set for the target's kind: the record is released here.
  DeletePestInformation(report.info);
  return true;
}

std::string CutToFit(const std::string& name) {
  // A name that is too long is cut in the middle. With 4095 and the five-character marker, tail =
  // 2047 and head = 4095 − 5 − 2047 = 2043, so the result is 2043 + 5 + 2047 = 4095 characters.
  if (name.size() <= kMaxReportedPathLength) return name;
  const size_t marker_length = sizeof kCutMarker - 1;
  const size_t tail = kMaxReportedPathLength / 2;
  const size_t head = kMaxReportedPathLength - marker_length - tail;
  return name.substr(0, head) + kCutMarker + name.substr(name.size() - tail);
}

}  // namespace kv
