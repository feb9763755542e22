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

int32_t ArchiveScanner::Scan(const char* path, const std::string& prefix, int kind) {
  if (!services_.unzip.ready) return 0;
  budget_ = Budget{};
  if (kind == UNZIP32_KIND_ZIP) return ScanLevel(path, prefix, 1);
  return ScanLevel(ArchiveSource(kind, path, nullptr, path), prefix, 1);
}

bool ArchiveScanner::WithinBudget() const {
  const ArchiveLimits& limits = services_.archive_limits;
  return budget_.members <= limits.max_members &&
         budget_.extracted_bytes <= limits.max_extracted_bytes;
}

bool ArchiveScanner::IsCandidate(const ArchiveMember& member) const {
  if (member.size > services_.control.MaxScanFileSize()) return false;
  // Only mode 1 lifts the size pre-selection for members.
  if (services_.control.ScanMode() != 1 && !HasSignatureOfSize(services_.database, member.size)) {
    return false;
  }
  return services_.masks.Matches(member.name.c_str());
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

int32_t ArchiveScanner::ScanNested(MemberBytes bytes, const std::string& prefix, int depth) {
  if (!scratch_) scratch_ = platform::ScratchFolder::Create();
  if (!scratch_) return 0;
  const std::optional<std::string> copy = scratch_->WriteFile(bytes.data(), bytes.size());
  // The copy on disk is all the library reads: the memory goes before the
  // deeper levels take theirs.
  bytes = MemberBytes();
  if (!copy) return 0;
  const int32_t count = ScanLevel(copy->c_str(), prefix, depth);
  platform::RemoveFile(copy->c_str());
  return count;
}

int32_t ArchiveScanner::ScanLevel(const ArchiveSource& source, const std::string& prefix,
                                  int depth) {
  std::vector<ArchiveMember> members;
  if (!reader_.List(source, &members)) return 0;
  budget_.members += members.size();

  int32_t count = 0;
  for (const ArchiveMember& member : members) {
    if (services_.control.StopRequested()) break;
    std::string display_name;
    MemberBytes bytes;
    bool extracted = false;  // `bytes` holds the member, for either step

    // First the member itself, when it is a candidate: fingerprinted while
    // the budget lasts, reported undetected once it is spent. One the
    // library cannot extract is neither reported nor counted.
    if (IsCandidate(member)) {
      const bool open_more = WithinBudget();
      display_name = ArchiveDisplayName(prefix, member.name);
      extracted = open_more && Extract(source, member, &bytes);
      if (open_more && !extracted) continue;
      _PEST_INFORMATION* info = extracted ? Identify(bytes, member, display_name) : nullptr;
      ++count;
      if (!target_.Report(display_name.data(), info)) break;
    }

    // Then, when it is a container, its own members, one level deeper,
    // while depth and budget allow both before and after its bytes are taken.
    if (depth >= services_.archive_limits.max_depth || !WithinBudget()) continue;
    const int kind = NestedKind(source, member, &extracted, &bytes);
    if (kind == UNZIP32_KIND_NONE) continue;
    if (!extracted && !Extract(source, member, &bytes)) continue;
    if (!WithinBudget()) continue;
    if (display_name.empty()) display_name = ArchiveDisplayName(prefix, member.name);
    if (kind == UNZIP32_KIND_ZIP) {
      count += ScanNested(std::move(bytes), display_name, depth + 1);
    } else {
      // gzip and tar are read from the member's bytes in memory.
      count += ScanLevel(ArchiveSource(kind, nullptr, &bytes, member.name.c_str()), display_name,
                         depth + 1);
    }
  }
  return count;
}

}  // namespace kv
