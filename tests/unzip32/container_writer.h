// Small gzip and tar writers for the tests and the fuzz seeds: well-formed
// streams and archives in each form the readers handle, and the faults a
// hostile one carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::test {

using ContainerBytes = std::vector<uint8_t>;

struct GzipMemberLayout {
  ContainerBytes content;
  std::optional<std::string> name;      // FNAME
  std::optional<std::string> comment;   // FCOMMENT
  std::optional<ContainerBytes> extra;  // FEXTRA
  bool header_crc = false;              // FHCRC
  uint8_t more_flags = 0;               // ORed into FLG (reserved bits, say)
  // Faults: what the header and trailer claim instead of the truth.
  std::optional<uint8_t> method;
  std::optional<uint16_t> declared_header_crc;
  std::optional<uint32_t> declared_crc;
  std::optional<uint32_t> declared_isize;
};

// The members one after another: a multi-member stream when more than one.
ContainerBytes BuildGzip(const std::vector<GzipMemberLayout>& members);

struct TarEntryLayout {
  enum class Format { kV7, kUstar, kGnu };

  std::string name;
  ContainerBytes content;
  char type = '0';
  Format format = Format::kUstar;
  std::string prefix;                    // ustar's path prefix
  std::optional<std::string> long_name;  // a GNU 'L' header before the entry
  // A pax 'x' header before the entry with these records ("path", "size",
  // "GNU.sparse.major", ...), in order.
  std::vector<std::pair<std::string, std::string>> pax;
  // GNU sparse ('S'): this many map extension blocks after the header.
  int sparse_extensions = 0;
  // Faults.
  std::optional<uint64_t> declared_size;  // in the header's size field
  bool base256_size = false;              // the size field in GNU base-256
  std::optional<uint32_t> declared_checksum;
};

struct TarLayout {
  std::vector<TarEntryLayout> entries;
  bool end_blocks = true;  // the two zero blocks that end an archive
};

ContainerBytes BuildTar(const TarLayout& layout);

}  // namespace kv::test
