// A tar archive: its headers walked once (ustar, GNU and pax forms, GNU long
// names and pax paths), its regular files listed with where their data
// lies, and one member's data read out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reader/byte_source.h"
#include "reader/member_reader.h"
#include "reader/zip_status.h"

namespace kv::tar {

using zip::ByteSource;
using zip::OutputSink;
using zip::ZipStatus;

inline constexpr size_t kBlockSize = 512;

// Bounds on what one archive can cost to list.
struct Limits {
  // An archive with more regular files is refused whole (kTooManyMembers).
  uint32_t max_members = 100'000;
  // The data of one GNU long name or pax header; a larger one is damaged.
  uint32_t max_meta_bytes = 1u << 20;
  // All names kept, together; past it the archive is refused whole
  // (kDirectoryTooLarge).
  uint64_t max_name_bytes = 64ull << 20;
};

// True when `block` (the first 512 bytes of a file) is a tar header: it
// carries the "ustar" magic, or its checksum is right. The file's name has
// no say.
bool LooksLikeTar(std::string_view block);

struct Member {
  // Where the member's headers start (its first meta header, if any): a
  // walk from there reaches it again without the headers before it.
  uint64_t header_offset = 0;
  uint64_t data_offset = 0;
  uint64_t size = 0;
  // Its data runs past the end of the archive: its extraction fails.
  bool truncated = false;
  size_t name_offset = 0;  // into the archive's name storage
  size_t name_length = 0;
};

class Archive {
 public:
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Walks the headers of the archive in `source`. kNotArchive when the
  // first block is no tar header, a bound's status when one is passed
  // (`out` then empty). Otherwise `out` holds the regular files met up to
  // the end-of-archive block or the end of the file, and the result is
  // kOk, or kDamagedDirectory when the walk broke off early: at a header
  // whose checksum is wrong, a meta header out of bounds, or a member whose
  // data runs past the end (listed, marked truncated).
  static ZipStatus Read(ByteSource& source, const Limits& limits, std::unique_ptr<Archive>* out);

  // The one entry whose headers start at `header_offset` (a member's
  // header_offset): `out` holds it alone when it is a regular file, nothing
  // when it is any other entry. The cost is that entry's headers only, so
  // extracting every member one call at a time stays linear.
  static ZipStatus ReadEntry(ByteSource& source, const Limits& limits, uint64_t header_offset,
                             std::unique_ptr<Archive>* out);

  size_t size() const { return members_.size(); }
  const Member& member(size_t index) const { return members_[index]; }
  // The member's path: the pax path, else the GNU long name, else the
  // ustar prefix and name; bytes as stored.
  std::string_view name(size_t index) const;

 private:
  Archive() = default;
  friend class HeaderWalk;

  std::vector<Member> members_;
  std::string names_;
};

struct ExtractRequest {
  // A member larger than this is refused before anything is read.
  uint64_t max_size = UINT64_MAX;
  // Only the first bytes: reading stops, successfully, once this many are out.
  uint64_t head_bytes = UINT64_MAX;
};

// Copies member `index`'s data into `sink`: kDamagedMember when it runs
// past the end of the archive, kDeclaredSizeTooLarge above the cap.
ZipStatus ExtractMember(ByteSource& source, const Archive& archive, size_t index,
                        const ExtractRequest& request, OutputSink& sink);

}  // namespace kv::tar
