// The archive scanner. Members are examined in the archive's order; a
// member's nested archive, if any, is scanned right after the member is
// reported, so reports come depth first.
#include "scan/archive_scan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/ascii.h"
#include "common/head_crc.h"
#include "common/pest_information.h"
#include "platform/paths.h"
#include "scan/file_identification.h"
#include "scan/fingerprint.h"

namespace kv {
namespace {

bool NameHoldsZip(const std::string& name) {
  static constexpr char kZip[] = ".ZIP";
  const auto found = std::search(name.begin(), name.end(), kZip, kZip + 4,
                                 [](char a, char b) { return ToUpperAscii(a) == b; });
  return found != name.end();
}

}  // namespace

std::string ArchiveDisplayName(const std::string& prefix, const std::string& member_name) {
  std::string name;
  name.reserve(prefix.size() + 1 + member_name.size());
  name += prefix;
  name += '|';
  name += member_name;
  return CutToFit(name);
}

bool LooksLikeNestedArchive(const std::string& member_name, const MemberBytes* bytes) {
  if (NameHoldsZip(member_name)) return true;
  return bytes != nullptr && bytes->size() >= 2 && bytes->data()[0] == 0x50 &&
         bytes->data()[1] == 0x4B;
}

int32_t ArchiveScanner::Scan(const char* path, const std::string& prefix, int kind,
                             ContainerOutcome* outcome) {
  ContainerOutcome ignored = ContainerOutcome::kNone;
  if (outcome == nullptr) outcome = &ignored;
  if (!services_.unzip.ready) {
    *outcome = ContainerOutcome::kNoReader;
    return 0;
  }
  budget_ = Budget{};
  *outcome = ContainerOutcome::kExamined;
  if (kind == UNZIP32_KIND_ZIP) return ScanLevel(path, prefix, 1, outcome);
  return ScanLevel(ArchiveSource(kind, path, nullptr, path), prefix, 1, outcome);
}

bool ArchiveScanner::WithinBudget() const {
  const ArchiveLimits& limits = services_.archive_limits;
  return budget_.members <= limits.max_members &&
         budget_.extracted_bytes <= limits.max_extracted_bytes;
}

Outcome ArchiveScanner::Select(const ArchiveMember& member) const {
  if (member.size > services_.control.MaxScanFileSize()) return Outcome::kTooLarge;
  // Only mode 1 lifts the size pre-selection for members.
  if (services_.control.ScanMode() != 1 && !HasSignatureOfSize(services_.database, member.size)) {
    return Outcome::kSizeCleared;
  }
  return services_.masks.Matches(member.name.c_str()) ? Outcome::kClean : Outcome::kMasked;
}

bool ArchiveScanner::Extract(const ArchiveSource& source, const ArchiveMember& member,
                             MemberBytes* bytes) {
  if (!reader_.Extract(source, member, bytes)) return false;
  budget_.extracted_bytes += bytes->size();
  return true;
}

_PEST_INFORMATION* ArchiveScanner::Identify(const MemberBytes& bytes, const ArchiveMember& member,
                                            const std::string& display_name) {
  // Fingerprinted exactly as a file of the same bytes on disk would be.
  if (bytes.size() == 0) return nullptr;
  const uint32_t head_crc = HeadCrc(std::span(bytes.data(), bytes.size()));
  PestDatabase::Reader reader = services_.database.Read();
  const _PEST_SIGNATURE* found = reader.FindPest(head_crc, kNoFingerprint, 0, 0);
  if (found == nullptr) return nullptr;
  _PEST_INFORMATION* info = NewPestInformation(*found, display_name.c_str());
  if (info != nullptr) info->bSizeMatch = SizeMatches(reader, member.size, found->dwPestID);
  return info;
}

bool ArchiveScanner::Opens(int kind) const {
  const uint32_t kinds = services_.control.ArchiveKinds();
  switch (kind) {
    case UNZIP32_KIND_ZIP:
      return (kinds & kArchiveZip) != 0;
    case UNZIP32_KIND_GZIP:
      return (kinds & kArchiveGzip) != 0;
    case UNZIP32_KIND_TAR:
      return (kinds & kArchiveTar) != 0;
    default:
      return false;
  }
}

int ArchiveScanner::NestedKind(const ArchiveSource& source, const ArchiveMember& member,
                               bool* extracted, MemberBytes* bytes) {
  // Enough for a tar header; "PK" or the gzip magic need far less.
  constexpr uint32_t kHeadLength = 512;
  int kind = UNZIP32_KIND_NONE;
  if (*extracted) {
    kind = reader_.KindOf(reinterpret_cast<const char*>(bytes->data()),
                          static_cast<uint32_t>(std::min<size_t>(bytes->size(), kHeadLength)));
  } else if (member.size >= 2) {
    char head[kHeadLength] = {};
    if (const std::optional<uint32_t> given = reader_.Head(source, member, head, sizeof head)) {
      kind = reader_.KindOf(head, *given);
    } else {
      // A library that cannot read heads: the whole member, within the budget.
      *extracted = Extract(source, member, bytes);
      if (*extracted) {
        kind = reader_.KindOf(reinterpret_cast<const char*>(bytes->data()),
                              static_cast<uint32_t>(std::min<size_t>(bytes->size(), kHeadLength)));
      }
    }
  }
  if (kind == UNZIP32_KIND_NONE && NameHoldsZip(member.name)) kind = UNZIP32_KIND_ZIP;
  return Opens(kind) ? kind : UNZIP32_KIND_NONE;
}

int32_t ArchiveScanner::ScanNested(MemberBytes bytes, const std::string& prefix, int depth,
                                   ContainerOutcome* outcome) {
  // Whether the bytes claim to be a ZIP archive: a member only named like
  // one that is not is no loss when it cannot be listed.
  const bool starts_like_zip = LooksLikeNestedArchive("", &bytes);
  if (!scratch_) scratch_ = platform::ScratchFolder::Create();
  if (!scratch_) {
    *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
    return 0;
  }
  const std::optional<std::string> copy = scratch_->WriteFile(bytes.data(), bytes.size());
  // The copy on disk is all the library reads: the memory goes before the
  // deeper levels take theirs.
  bytes = MemberBytes();
  if (!copy) {
    *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
    return 0;
  }
  ContainerOutcome nested = ContainerOutcome::kExamined;
  const int32_t count = ScanLevel(copy->c_str(), prefix, depth, &nested);
  platform::RemoveFile(copy->c_str());
  if (nested == ContainerOutcome::kIncomplete ||
      (nested == ContainerOutcome::kUnreadable && starts_like_zip)) {
    *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
  }
  return count;
}

int32_t ArchiveScanner::ScanLevel(const ArchiveSource& source, const std::string& prefix, int depth,
                                  ContainerOutcome* outcome) {
  std::vector<ArchiveMember> members;
  if (!reader_.List(source, &members)) {
    *outcome = Worse(*outcome, ContainerOutcome::kUnreadable);
    return 0;
  }
  budget_.members += members.size();

  int32_t count = 0;
  for (const ArchiveMember& member : members) {
    if (services_.control.StopRequested()) {
      *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
      break;
    }
    const bool open_more = WithinBudget();
    const Outcome selected = Select(member);
    std::string display_name;
    MemberBytes bytes;
    bool extracted = false;  // `bytes` holds the member, for either step

    // First the member itself: a candidate is fingerprinted while the
    // budget lasts, reported unexamined once it is spent; the others are
    // reported with the rule that passed them over, to hosts that take it.
    if (selected == Outcome::kClean) {
      display_name = ArchiveDisplayName(prefix, member.name);
      extracted = open_more && Extract(source, member, &bytes);
      EntryReport report;
      report.path = display_name.data();
      report.member = true;
      if (!open_more) {
        // Left unextracted by the budget: reported, but not examined.
        report.outcome = Outcome::kArchiveLimit;
        *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
      } else if (!extracted) {
        // Damaged or encrypted: the classic walk neither reports nor
        // counts it, and nothing more of it is looked at.
        report.outcome = Outcome::kMemberUnreadable;
        if (!target_.Report(report, &count)) break;
        continue;
      } else {
        report.info = Identify(bytes, member, display_name);
        report.outcome = report.info != nullptr ? Outcome::kDetected : Outcome::kClean;
      }
      if (!target_.Report(report, &count)) break;
    } else if (target_.Takes(selected, true)) {
      display_name = ArchiveDisplayName(prefix, member.name);
      EntryReport report;
      report.path = display_name.data();
      report.member = true;
      report.outcome = selected;
      if (!target_.Report(report, &count)) break;
    }

    // Then, when it is a container, its own members, one level deeper,
    // while depth and budget allow both before and after its bytes are taken.
    if (depth >= services_.archive_limits.max_depth || !WithinBudget()) {
      if (LooksLikeNestedArchive(member.name, extracted ? &bytes : nullptr)) {
        *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
      }
      continue;
    }
    const int kind = NestedKind(source, member, &extracted, &bytes);
    if (kind == UNZIP32_KIND_NONE) continue;
    if (!extracted && !Extract(source, member, &bytes)) {
      // A container by its first bytes or name, yet its bytes could not be had.
      *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
      continue;
    }
    if (!WithinBudget()) {
      *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
      continue;
    }
    if (display_name.empty()) display_name = ArchiveDisplayName(prefix, member.name);
    if (kind == UNZIP32_KIND_ZIP) {
      count += ScanNested(std::move(bytes), display_name, depth + 1, outcome);
    } else {
      // gzip and tar are read from the member's bytes in memory.
      ContainerOutcome nested = ContainerOutcome::kExamined;
      count += ScanLevel(ArchiveSource(kind, nullptr, &bytes, member.name.c_str()), display_name,
                         depth + 1, &nested);
      if (nested != ContainerOutcome::kExamined) {
        *outcome = Worse(*outcome, ContainerOutcome::kIncomplete);
      }
    }
  }
  return count;
}

}  // namespace kv
