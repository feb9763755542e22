// The gzip and tar writers.
#include "unzip32/container_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "unzip32/zip_writer.h"

namespace kv::test {
namespace {

// Writes little-endian, the byte order of every multi-byte gzip field: 0x1234 is written 34 12.
void Put16(ContainerBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Writes the low half first, so 0x12345678 is written 78 56 34 12.
void Put32(ContainerBytes& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// zlib's CRC-32 over the bytes, started from the value crc32 gives for no data.
uint32_t Crc(const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(length)));
}

using Block = std::vector<uint8_t>;

// Copies at most length bytes. A shorter text leaves the rest of the field as the block's zeros,
// which end it.
void PutText(Block& block, size_t offset, size_t length, const std::string& text) {
  std::memcpy(block.data() + offset, text.data(), std::min(length, text.size()));
}

// Writes zero-padded octal of length - 1 digits and leaves the last byte zero: size 1500 in a
// 12-byte field becomes 00000002734 followed by a zero byte.
void PutOctal(Block& block, size_t offset, size_t length, uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(length - 1),
                static_cast<unsigned long long>(value));
  PutText(block, offset, length - 1, text);
}

// GNU base-256 form: the value goes big-endian in the bytes after the first, and the first byte's
// 0x80 marks the form. For 1 << 33 in 12 bytes, 0x02 lands at offset 7 with zeros around it.
void PutBase256(Block& block, size_t offset, size_t length, uint64_t value) {
  for (size_t i = length; i-- > 1;) {
    block[offset + i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  block[offset] = 0x80;
}

// Builds one 512-byte header in the entry's V7, ustar or GNU form, with the name cut at 100 bytes.
// The checksum is taken last, over the finished block with its own field as eight spaces, so every
// field written before it counts.
Block Header(const std::string& name, char type, uint64_t size, const TarEntryLayout& entry) {
  Block block(512, 0);
  PutText(block, 0, 100, name);
  PutOctal(block, 100, 8, 0644);
  PutOctal(block, 108, 8, 1000);
  PutOctal(block, 116, 8, 1000);
  if (entry.base256_size) {
    PutBase256(block, 124, 12, size);
  } else {
    PutOctal(block, 124, 12, size);
  }
  PutOctal(block, 136, 12, 1'700'000'000);
  block[156] = static_cast<uint8_t>(type);
  if (entry.format == TarEntryLayout::Format::kUstar) {
    PutText(block, 257, 6, std::string("ustar\0", 6));
    PutText(block, 263, 2, "00");
  } else if (entry.format == TarEntryLayout::Format::kGnu) {
    PutText(block, 257, 8, std::string("ustar  \0", 8));
  }
  PutText(block, 345, 155, entry.prefix);  // where GNU keeps times instead
  if (entry.format != TarEntryLayout::Format::kV7) {
    PutText(block, 265, 32, "user");
    PutText(block, 297, 32, "group");
  }
  // Sets the GNU isextended flag, so extension blocks follow this header before its data.
  if (type == 'S' && entry.sparse_extensions > 0) block[482] = 1;  // map blocks follow
  std::memset(block.data() + 148, ' ', 8);
  uint32_t sum = 0;
  for (uint8_t byte : block) sum += byte;
  char text[8];
  // A declared_checksum takes the place of the true sum to make a damaged header.
  std::snprintf(text, sizeof text, "%06o", entry.declared_checksum.value_or(sum));
  std::memcpy(block.data() + 148, text, 7);  // six digits, a zero, the space stays
  return block;
}

// pad rounds data up to the next 512-byte boundary with zeros, so 1500 bytes take 36 more, to
// 1536. Headers are already 512 bytes and are not padded.
void Append(ContainerBytes& out, const ContainerBytes& bytes, bool pad) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (pad && bytes.size() % 512 != 0) out.resize(out.size() + 512 - bytes.size() % 512, 0);
}

}  // namespace

ContainerBytes BuildGzip(const std::vector<GzipMemberLayout>& members) {
  ContainerBytes out;
  for (const GzipMemberLayout& member : members) {
    // Records where this member starts, so its header CRC covers only its own header in a
    // multi-member stream.
    const size_t start = out.size();
    // more_flags lets a case set bits, such as reserved ones, beside those the optional fields
    // set.
    uint8_t flags = member.more_flags;
    if (member.header_crc) flags |= 0x02;
    if (member.extra) flags |= 0x04;
    if (member.name) flags |= 0x08;
    if (member.comment) flags |= 0x10;
    // Writes the magic, then the method (deflate, 8, unless a case names another), then the flags.
    out.insert(out.end(), {0x1F, 0x8B, member.method.value_or(8), flags});
    Put32(out, 1'700'000'000);
    out.insert(out.end(), {0, 3});  // XFL, OS (Unix)
    if (member.extra) {
      Put16(out, static_cast<uint32_t>(member.extra->size()));
      out.insert(out.end(), member.extra->begin(), member.extra->end());
    }
    // The name and the comment are each written with a terminating zero, name first.
    for (const std::optional<std::string>* text : {&member.name, &member.comment}) {
      if (!*text) continue;
      out.insert(out.end(), (*text)->begin(), (*text)->end());
      out.push_back(0);
    }
    if (member.header_crc) {
      // The header CRC is the low 16 bits of the CRC-32 of every header byte before it.
      Put16(out, member.declared_header_crc.value_or(Crc(out.data() + start, out.size() - start) &
                                                     0xFFFF));
    }
    const ContainerBytes deflated = Deflate(member.content);
    out.insert(out.end(), deflated.begin(), deflated.end());
    // The trailer holds the CRC-32 and the length of the content, and either can be replaced to
    // make a damaged member. The cast keeps the length to 32 bits.
    Put32(out, member.declared_crc.value_or(Crc(member.content.data(), member.content.size())));
    Put32(out, member.declared_isize.value_or(static_cast<uint32_t>(member.content.size())));
  }
  return out;
}

ContainerBytes BuildTar(const TarLayout& layout) {
  ContainerBytes out;
  for (const TarEntryLayout& entry : layout.entries) {
    // The long-name and pax headers get only the entry's format, so its checksum, size form,
    // prefix and type stay on its own header.
    TarEntryLayout meta;
    meta.format = entry.format;
    if (entry.long_name) {
      // The long name goes in a GNU L entry whose data holds the name and a terminating zero, both
      // counted in the size.
      const std::string name = *entry.long_name + std::string(1, '\0');
      Append(out, Header("././@LongLink", 'L', name.size(), meta), false);
      Append(out, ContainerBytes(name.begin(), name.end()), true);
    }
    if (!entry.pax.empty()) {
      std::string records;
      for (const auto& [key, value] : entry.pax) {
        // The length counts itself: try lengths until the digits agree.
        const size_t body = key.size() + value.size() + 3;
        // For path=renamed the body is 14 bytes, and 16 is the first length whose 2 digits make
        // the total 16.
        size_t length = body + 1;
        while (std::to_string(length).size() + body != length) ++length;
        records += std::to_string(length) + " " + key + "=" + value + "\n";
      }
      // The records of the x entry apply to the header that follows it.
      Append(out, Header("PaxHeaders/" + entry.name, 'x', records.size(), meta), false);
      Append(out, ContainerBytes(records.begin(), records.end()), true);
    }
    Append(
        out,
        Header(entry.name, entry.type, entry.declared_size.value_or(entry.content.size()), entry),
        false);
    // Extension blocks go between the header and the data; each one except the last sets its
    // isextended byte at offset 504.
    for (int i = 0; i < entry.sparse_extensions; ++i) {
      Block extension(512, 0);
      extension[504] = i + 1 < entry.sparse_extensions ? 1 : 0;
      Append(out, extension, false);
    }
    Append(out, entry.content, true);
  }
  // Two zero blocks end the archive; layouts without them end right after the last data.
  if (layout.end_blocks) out.resize(out.size() + 1024, 0);
  return out;
}

}  // namespace kv::test
