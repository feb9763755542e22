// The walk's identification of one open file.
#include "scan/file_identification.h"

#include <algorithm>

#include "common/pest_information.h"

namespace kv {
namespace {

// True when the signature's PVT equals the head CRC or its bitwise complement. A head without a
// fingerprint, or with a CRC of zero, never matches any PVT.
bool Matches(uint32_t crc, uint32_t pvt) {
  return crc != kNoFingerprint && crc != 0 && (pvt == crc || pvt == ~crc);
}

// Returns null when NewPestInformation gives no record. bSizeMatch is set only on a record that
// was created.
_PEST_INFORMATION* NewRecord(const _PEST_SIGNATURE& signature, const char* file_name,
                             int32_t size_match) {
  _PEST_INFORMATION* info = NewPestInformation(signature, file_name);
  if (info != nullptr) info->bSizeMatch = size_match;
  return info;
}

}  // namespace

// Reads only the bytes past `asked_`, so each byte is read at most once across calls with growing
// lengths: ReadTo(2) and then ReadTo(kHeadCrcLength) read 2 bytes and then the rest. `asked_`
// advances even after a short read, which leaves the unread bytes of the zeroed buffer as zeros.
void FileHead::ReadTo(size_t length) {
  if (length <= asked_) return;
  file_.ReadUpTo(bytes_.data() + asked_, length - asked_);
  asked_ = length;
}

// Clamped to the buffer's size. Setting `asked_` makes the next ReadTo continue from the file's
// current position, right after the preloaded bytes.
void FileHead::Preload(const uint8_t* bytes, size_t length) {
  length = std::min(length, bytes_.size());
  std::copy(bytes, bytes + length, bytes_.begin());
  asked_ = length;
}

bool FileHead::StartsLikeZip() {
  if (size_ < 2) return false;
  // With `whole_head_`, this first read already takes as much of the head as HeadCrc needs, so
  // HeadCrc reads nothing more later.
  ReadTo(whole_head_ ? static_cast<size_t>(std::min<uint64_t>(size_, kHeadCrcLength)) : 2);
  return bytes_[0] == 0x50 && bytes_[1] == 0x4B;
}

std::span<const uint8_t> FileHead::First(size_t length) {
  // Bounded by the file size, the request and the head: a 10-byte file asked for 64 bytes gives
  // 10.
  length = static_cast<size_t>(std::min<uint64_t>({size_, length, kHeadCrcLength}));
  ReadTo(length);
  return std::span<const uint8_t>(bytes_.data(), length);
}

uint32_t FileHead::HeadCrc() {
  // Same size bounds as IdentifyFile, so a size that fails here has already returned there.
  if (size_ == 0 || size_ > 0xFFFFFFFFu) return kNoFingerprint;
  const auto length = static_cast<size_t>(std::min<uint64_t>(size_, kHeadCrcLength));
  ReadTo(length);
  return kv::HeadCrc(std::span(bytes_.data(), length));
}

bool HasSignatureOfSize(PestDatabase& database, uint32_t size) {
  // The reader is held only for this lookup, so no hold on the table lasts into the head read that
  // may follow.
  PestDatabase::Reader reader = database.Read();
  return reader.FirstWithSize(size) != nullptr;
}

int32_t SizeMatches(PestDatabase::Reader& reader, uint32_t size, uint32_t pest_id) {
  // Returns 1 as soon as any signature of exactly `size` bytes carries `pest_id`, and 0 when none
  // does or none has that size.
  for (const _PEST_SIGNATURE* signature = reader.FirstWithSize(size); signature != nullptr;
       signature = reader.NextWithSize()) {
    if (signature->dwPestID == pest_id) return 1;
  }
  return 0;
}

_PEST_INFORMATION* IdentifyFile(FileHead& head, uint64_t size, SizeSelection selection,
                                PestDatabase& database, const char* file_name,
                                bool* cleared_by_size) {
  // Cleared first, so every return below leaves it defined.
  if (cleared_by_size != nullptr) *cleared_by_size = false;
  if (size == 0 || size > 0xFFFFFFFFu) return nullptr;
  const auto size32 = static_cast<uint32_t>(size);
  // Exact-size mode with no signature of this size is a verdict reached without reading the file.
  if (selection == SizeSelection::kExactSizeOnly && !HasSignatureOfSize(database, size32)) {
    if (cleared_by_size != nullptr) *cleared_by_size = true;
    return nullptr;
  }
  // The head is read here while no reader is held.
  const uint32_t head_crc = head.HeadCrc();
  if (head_crc == kNoFingerprint) return nullptr;

  PestDatabase::Reader reader = database.Read();
  if (selection == SizeSelection::kAnySize) {
    // Any-size mode looks the pest up by head CRC alone. bSizeMatch is then worked out separately,
    // by walking the signatures of the file's size.
    const _PEST_SIGNATURE* found = reader.FindPest(head_crc, kNoFingerprint, 0, 0);
    if (found == nullptr) return nullptr;
    return NewRecord(*found, file_name, SizeMatches(reader, size32, found->dwPestID));
  }
  // The first candidate of this exact size whose PVT matches wins, in the reader's order.
  for (const _PEST_SIGNATURE* candidate = reader.FirstWithSize(size32); candidate != nullptr;
       candidate = reader.NextWithSize()) {
    // A candidate has the file's size, so its own pest always size-matches.
    if (Matches(head_crc, candidate->dwPVT)) return NewRecord(*candidate, file_name, 1);
  }
  return nullptr;
}

}  // namespace kv
