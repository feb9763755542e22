// A small ZIP writer for the tests and the benchmark: well-formed archives
// (stored or deflated, data descriptors, encryption, ZIP64 fields) and the
// deliberate faults that hostile archives carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::test {

using ZipBytes = std::vector<uint8_t>;

struct ZipMemberLayout {
  enum class Descriptor { kNone, kWithSignature, kWithoutSignature };

  std::string name;
  ZipBytes content;
  uint16_t method = 8;  // 0 stored, 8 deflated; any other value is written as is, stored
  Descriptor descriptor = Descriptor::kNone;
  std::string password;  // non-empty: traditional encryption
  bool zip64 = false;    // central sizes and offset saturated, real values in a ZIP64 extra
  // Faults: what the headers claim instead of the truth.
  std::optional<std::string> local_name;
  std::optional<uint64_t> declared_size;
  std::optional<uint64_t> declared_compressed_size;
  std::optional<uint32_t> declared_crc;
  std::optional<uint64_t> declared_offset;  // of the local header, in the central header
};

struct ZipArchiveLayout {
  std::vector<ZipMemberLayout> members;
  std::string comment;
  bool zip64_end = false;  // ZIP64 end record and locator, 32-bit fields saturated
  ZipBytes prefix;         // bytes before the archive; offsets not adjusted
  std::optional<uint64_t> declared_entry_count;
  std::optional<uint64_t> declared_directory_offset;
  std::optional<uint64_t> declared_directory_size;
};

struct ZipArchive {
  ZipBytes bytes;
  std::vector<uint64_t> local_offsets;  // of each member's local header
  uint64_t directory_offset = 0;
  uint64_t end_offset = 0;  // of the (32-bit) end record
  // Every offset where a record or a field group starts: for cutting there.
  std::vector<uint64_t> boundaries;
};

ZipArchive BuildZip(const ZipArchiveLayout& layout);

// An archive that other ZIP readers read although it bends the format, and
// what they make of it: each member listed by name in directory order,
// those they extract with their bytes, and those whose extraction fails.
struct TolerantCase {
  std::string what;
  ZipBytes bytes;
  std::vector<std::string> listed;
  std::vector<std::pair<std::string, ZipBytes>> extracted;
  std::vector<std::string> failing;
  // Non-empty: written in place of `bytes` later, at the same size and with
  // the same modification time, and then read as the two fields after say.
  ZipBytes rewritten;
  std::vector<std::string> rewritten_listed;
  std::vector<std::pair<std::string, ZipBytes>> rewritten_extracted;
};

// The six: 65,535 members with no ZIP64 record; an entry with a saturated
// offset and no ZIP64 field; a comment cut by the end of the file; a
// compressed size one byte short; an earlier entry naming a later member's
// local header; an archive rewritten in place.
std::vector<TolerantCase> TolerantCases();

// Raw deflate of `bytes` at the default level.
ZipBytes Deflate(const ZipBytes& bytes);

ZipBytes BytesOf(const std::string& text);

}  // namespace kv::test
