// The two things the archive scanner asks of the unzip library: the list of
// an archive's members and one member's bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/unzip_library.h"

namespace kv {

// One member as the archive lists it.
struct ArchiveMember {
  std::string name;   // as stored, with the archive's own separators
  uint32_t size = 0;  // uncompressed, saturated at 0xFFFFFFFF
  // Its place in the central directory, when the library lists by index:
  // the one way to reach a member that shares its name with an earlier one.
  uint32_t index = 0;
  bool indexed = false;
};

// The bytes of one member, extracted into the library's memory and handed
// back to it when this goes.
class MemberBytes {
 public:
  MemberBytes() = default;
  MemberBytes(MemberBytes&& other) noexcept;
  MemberBytes& operator=(MemberBytes&& other) noexcept;
  MemberBytes(const MemberBytes&) = delete;
  MemberBytes& operator=(const MemberBytes&) = delete;
  ~MemberBytes();

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buffer_.data); }
  size_t size() const { return buffer_.data != nullptr ? buffer_.length : 0; }

 private:
  friend class ArchiveReader;
  void Release();

  Unzip32Buffer buffer_{0, nullptr};
  UnzipLibrary::FreeMemoryBufferFn free_ = nullptr;
};

// Where an archive's bytes are: a ZIP, gzip or tar file, or a gzip stream's
// or tar archive's bytes in memory (a member extracted from another).
struct ArchiveSource {
  ArchiveSource(const char* file_path) : path(file_path) {}  // a ZIP file
  ArchiveSource(int container_kind, const char* file_path, const MemberBytes* member_bytes,
                const char* container_name)
      : kind(container_kind), path(file_path), bytes(member_bytes), name(container_name) {}

  int kind = UNZIP32_KIND_ZIP;
  const char* path = nullptr;  // or, for gzip and tar only:
  const MemberBytes* bytes = nullptr;
  const char* name = nullptr;  // names a gzip stream's member when it stores none
};

// Lists and extracts through a ready unzip library. Stateless: one reader
// may serve any number of walks at once.
class ArchiveReader {
 public:
  explicit ArchiveReader(const UnzipLibrary& unzip) : unzip_(unzip) {}

  // The archive's members in its own order. False when the listing fails or
  // ends with a warning: nothing of such an archive is examined.
  bool List(const ArchiveSource& source, std::vector<ArchiveMember>* members) const;

  // Extracts `member` into memory; false when it cannot be (damaged,
  // encrypted, over the library's bounds).
  bool Extract(const ArchiveSource& source, const ArchiveMember& member, MemberBytes* bytes) const;

  // Copies at most `size` of the member's first bytes into `out`, without
  // extracting it whole; the count given (0 when it cannot be read), or
  // nothing when the library cannot read heads.
  std::optional<uint32_t> Head(const ArchiveSource& source, const ArchiveMember& member, char* out,
                               uint32_t size) const;

  // The UNZIP32_KIND_ of a file or member starting with `head`: ZIP for
  // "PK" and NONE for anything else when the library reads no containers.
  int KindOf(const char* head, uint32_t length) const;

 private:
  const UnzipLibrary& unzip_;
};

}  // namespace kv
