// The test archive writer.
#include "unzip32/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

#include "reader/traditional_encryption.h"

namespace kv::test {
namespace {

// Writes the low two bytes of `value`, least significant first, as every ZIP field is stored; any
// higher bits are dropped, so Put16(out, 0x12345) appends 0x45 then 0x23.
void Put16(ZipBytes& out, uint64_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
// Builds a 4-byte little-endian field from two Put16 calls, low half first, so a 64-bit value
// keeps only its low 32 bits here.
void Put32(ZipBytes& out, uint64_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, (value >> 16) & 0xFFFF);
}
// Low word first, giving the 8 little-endian bytes the ZIP64 fields use.
void Put64(ZipBytes& out, uint64_t value) {
  Put32(out, value & 0xFFFFFFFF);
  Put32(out, value >> 32);
}
void PutText(ZipBytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Standard zlib CRC-32, seeded with crc32(0, nullptr, 0), which returns the initial value; empty
// input gives 0.
uint32_t CrcOf(const ZipBytes& bytes) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// Both fields use the MS-DOS packing that ZIP headers store, with seconds counted in two-second
// units (hence 56 / 2). Every header gets the same pair, and StoredData reuses the time's high
// byte as the encryption check byte when a descriptor is written.
constexpr uint16_t kDosTime = (12 << 11) | (34 << 5) | (56 / 2);     // 12:34:56
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;  // 2024-05-17

// What a member's headers claim, declared faults included, kept from the local-header pass so that
// the central directory repeats exactly the same values.
struct Written {
  uint32_t crc;
  uint64_t size;
  uint64_t compressed_size;
  uint16_t flags;
};

// The member's data as stored: compressed, then encrypted behind its header.
ZipBytes StoredData(const ZipMemberLayout& member, uint32_t crc, uint16_t flags) {
  // Only method 8 is deflated; every other method value leaves the content unchanged. Encryption
  // then applies to these compressed bytes.
  ZipBytes data = member.method == 8 ? Deflate(member.content) : member.content;
  if (member.password.empty()) return data;
  zip::TraditionalCipher cipher(member.password);
  // Only the last byte of this header carries meaning, as the check byte; the rest is a fixed
  // filler.
  ZipBytes header(zip::kEncryptionHeaderSize, 0x5A);
  // With a data descriptor (flag bit 3) the local header holds no CRC, so the check byte is the
  // high byte of the DOS time; otherwise it is the CRC's high byte. `crc` is always the true CRC,
  // so a declared_crc fault does not reach the check byte.
  header.back() = static_cast<uint8_t>((flags & 0x0008) ? kDosTime >> 8 : crc >> 24);
  // The header must go through the cipher before the data, because the cipher's state carries over
  // from one call to the next; a reader decrypts in the same order.
  cipher.Encrypt(header.data(), header.size());
  cipher.Encrypt(data.data(), data.size());
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

}  // namespace

// Copies the characters as bytes, with no terminating NUL.
ZipBytes BytesOf(const std::string& text) { return ZipBytes(text.begin(), text.end()); }

ZipBytes Deflate(const ZipBytes& bytes) {
  z_stream stream{};
  // A negative window size asks zlib for raw deflate, with no zlib header or trailer, which is
  // what ZIP method 8 stores.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case output size, so the single deflate call with Z_FINISH can
  // always finish and must return Z_STREAM_END.
  ZipBytes out(deflateBound(&stream, bytes.size()));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // The stream is ended before the result is checked, so it is released on the throwing path as
  // well.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// Writes the prefix, then for each member its local header, name, optional ZIP64 extra, data and
// optional descriptor; then the central directory, the optional ZIP64 end record and locator, and
// the end record. Offsets written into headers count from the end of the prefix, while
// local_offsets, directory_offset, end_offset and boundaries count from the start of `bytes`.
ZipArchive BuildZip(const ZipArchiveLayout& layout) {
  ZipArchive archive;
  ZipBytes& out = archive.bytes;
  out = layout.prefix;
  std::vector<Written> written;
  for (const ZipMemberLayout& member : layout.members) {
    Written w{};
    // Bit 0 marks encryption and bit 3 a data descriptor; the same flags go into both headers.
    w.flags = static_cast<uint16_t>(
        (member.password.empty() ? 0 : 0x0001) |
        (member.descriptor != ZipMemberLayout::Descriptor::kNone ? 0x0008 : 0));
    w.crc = member.declared_crc.value_or(CrcOf(member.content));
    // The true CRC is passed, not w.crc, so a declared CRC changes only what the headers say.
    const ZipBytes data = StoredData(member, CrcOf(member.content), w.flags);
    w.size = member.declared_size.value_or(member.content.size());
    // The stored data already includes any encryption header, so the default compressed size
    // counts it too.
    w.compressed_size = member.declared_compressed_size.value_or(data.size());
    const bool descriptor = member.descriptor != ZipMemberLayout::Descriptor::kNone;
    const std::string local_name = member.local_name.value_or(member.name);

    archive.local_offsets.push_back(out.size());
    archive.boundaries.push_back(out.size());
    Put32(out, 0x04034b50);
    Put16(out, member.zip64 ? 45 : 20);
    Put16(out, w.flags);
    Put16(out, member.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    // With a descriptor, the local CRC and both sizes are zero and the real values follow the
    // data.
    Put32(out, descriptor ? 0 : w.crc);
    Put32(out, descriptor ? 0 : (member.zip64 ? 0xFFFFFFFF : w.compressed_size));
    Put32(out, descriptor ? 0 : (member.zip64 ? 0xFFFFFFFF : w.size));
    Put16(out, local_name.size());
    // 20 = a 4-byte extra header plus two 8-byte sizes.
    Put16(out, member.zip64 ? 20 : 0);
    archive.boundaries.push_back(out.size());
    PutText(out, local_name);
    if (member.zip64) {
      // 0x0001 is the ZIP64 extended-information tag; in the local header it carries the
      // uncompressed size, then the compressed size.
      Put16(out, 0x0001);
      Put16(out, 16);
      Put64(out, w.size);
      Put64(out, w.compressed_size);
    }
    archive.boundaries.push_back(out.size());
    out.insert(out.end(), data.begin(), data.end());
    if (descriptor) {
      archive.boundaries.push_back(out.size());
      // kWithoutSignature writes only the three values. The descriptor fields are always 32 bits,
      // even for a ZIP64 member.
      if (member.descriptor == ZipMemberLayout::Descriptor::kWithSignature) Put32(out, 0x08074b50);
      Put32(out, w.crc);
      Put32(out, w.compressed_size);
      Put32(out, w.size);
    }
    written.push_back(w);
  }

  archive.directory_offset = out.size();
  for (size_t i = 0; i < layout.members.size(); ++i) {
    const ZipMemberLayout& member = layout.members[i];
    const Written& w = written[i];
    // Relative to the end of the prefix: with a 100-byte prefix, a first local header at byte 100
    // of `bytes` is written as offset 0.
    const uint64_t offset =
        member.declared_offset.value_or(archive.local_offsets[i] - layout.prefix.size());
    archive.boundaries.push_back(out.size());
    Put32(out, 0x02014b50);
    Put16(out, (3 << 8) | 45);  // made on Unix
    Put16(out, member.zip64 ? 45 : 20);
    Put16(out, w.flags);
    Put16(out, member.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, w.crc);
    Put32(out, member.zip64 ? 0xFFFFFFFF : w.compressed_size);
    Put32(out, member.zip64 ? 0xFFFFFFFF : w.size);
    Put16(out, member.name.size());
    // 28 = a 4-byte extra header plus three 8-byte values.
    Put16(out, member.zip64 ? 28 : 0);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    // For a ZIP64 member the offset, declared or true, appears only in the extra below.
    Put32(out, member.zip64 ? 0xFFFFFFFF : offset);
    PutText(out, member.name);
    if (member.zip64) {
      Put16(out, 0x0001);
      Put16(out, 24);
      Put64(out, w.size);
      Put64(out, w.compressed_size);
      Put64(out, offset);
    }
  }
  // Measured from what was written; declared values change only what the end records claim.
  const uint64_t directory_size = out.size() - archive.directory_offset;
  const uint64_t count = layout.declared_entry_count.value_or(layout.members.size());
  const uint64_t size = layout.declared_directory_size.value_or(directory_size);
  const uint64_t start =
      layout.declared_directory_offset.value_or(archive.directory_offset - layout.prefix.size());
  if (layout.zip64_end) {
    // Remembered so that the locator can point back at this record.
    const uint64_t record = out.size();
    archive.boundaries.push_back(record);
    Put32(out, 0x06064b50);
    // 44 is the record's length after its first 12 bytes (the signature and this field).
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, size);
    Put64(out, start);
    archive.boundaries.push_back(out.size());
    // Locator: number of the disk holding the ZIP64 record, the record's offset from the end of
    // the prefix, and a total of one disk.
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, record - layout.prefix.size());
    Put32(out, 1);
  }
  archive.end_offset = out.size();
  archive.boundaries.push_back(out.size());
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // With a ZIP64 end record the 32-bit fields are saturated so that readers go to it; without one,
  // Put16 keeps only the low 16 bits of the count, so 0xFFFF members fit exactly and 0x10000 would
  // be written as 0.
  Put16(out, layout.zip64_end ? 0xFFFF : count);
  Put16(out, layout.zip64_end ? 0xFFFF : count);
  Put32(out, layout.zip64_end ? 0xFFFFFFFF : size);
  Put32(out, layout.zip64_end ? 0xFFFFFFFF : start);
  // The length written here is the full comment's, which the cut case later contradicts by
  // truncating the file.
  Put16(out, layout.comment.size());
  PutText(out, layout.comment);
  // The last boundary is the end of the file, so each pair of neighbouring boundaries brackets
  // exactly one piece that can be cut.
  archive.boundaries.push_back(out.size());
  return archive;
}

std::vector<TolerantCase> TolerantCases() {
  std::vector<TolerantCase> cases;
  // A long repeated tail, so that deflate shrinks it well below its size.
  const ZipBytes text = BytesOf("the bytes a scanner must see, " + std::string(2000, 'x'));

  // A plain end record counts up to 0xFFFF: with no ZIP64 record that is
  // the count itself.
  TolerantCase& many = cases.emplace_back();
  many.what = "65,535 members, no ZIP64 record";
  ZipArchiveLayout many_layout;
  // Names m0 to m65534, all stored; only the last gets content, and the first stays empty.
  for (int i = 0; i < 0xFFFF; ++i) {
    many.listed.push_back(std::string("m").append(std::to_string(i)));
    many_layout.members.push_back({.name = many.listed.back(), .method = 0});
  }
  many_layout.members.back().content = text;
  many.bytes = BuildZip(many_layout).bytes;
  // Only the first and last members are checked for their bytes.
  many.extracted = {{"m0", {}}, {"m65534", text}};

  TolerantCase& saturated = cases.emplace_back();
  saturated.what = "an entry's offset saturated with no ZIP64 field";
  // The member is not ZIP64, so the saturated offset is taken literally and points past the end of
  // the file; only "bad" is expected to fail.
  saturated.bytes =
      BuildZip({.members = {{.name = "bad", .content = text, .declared_offset = 0xFFFFFFFF},
                            {.name = "good", .content = text}}})
          .bytes;
  saturated.listed = {"bad", "good"};
  saturated.extracted = {{"good", text}};
  saturated.failing = {"bad"};

  TolerantCase& cut = cases.emplace_back();
  cut.what = "a comment cut by the end of the file";
  cut.bytes = BuildZip({.members = {{.name = "member", .content = text}},
                        .comment = "twenty bytes comment"})
                  .bytes;
  // Removes 10 of the 20 comment bytes, so the end record's comment length now runs past the end
  // of the file.
  cut.bytes.resize(cut.bytes.size() - 10);
  cut.listed = {"member"};
  cut.extracted = {{"member", text}};

  TolerantCase& short_size = cases.emplace_back();
  short_size.what = "a compressed size one byte short";
  short_size.bytes = BuildZip({.members = {{.name = "member",
                                            .content = text,
                                            .declared_compressed_size = Deflate(text).size() - 1},
                                           {.name = "next", .content = BytesOf("next")}}})
                         .bytes;
  short_size.listed = {"member", "next"};
  short_size.extracted = {{"member", text}, {"next", BytesOf("next")}};

  // The decoy's own local header is left unnamed; its entry names the real
  // member's, with the decoy's sizes and CRC.
  TolerantCase& shared = cases.emplace_back();
  shared.what = "an earlier entry naming a later member's local header";
  ZipArchiveLayout shared_layout{.members = {{.name = "decoy", .content = BytesOf("harmless")},
                                             {.name = "real", .content = text}}};
  // The first build only finds where "real"'s local header lands. declared_offset is written only
  // into the central directory, which follows every local header, and a non-ZIP64 offset field is
  // 4 bytes either way, so the second build places that header at the same offset.
  shared_layout.members[0].declared_offset = BuildZip(shared_layout).local_offsets[1];
  shared.bytes = BuildZip(shared_layout).bytes;
  shared.listed = {"decoy", "real"};
  shared.extracted = {{"real", text}};
  shared.failing = {"decoy"};

  // Stored, so that both versions have the same size to the byte.
  TolerantCase& rewritten = cases.emplace_back();
  rewritten.what = "an archive rewritten in place";
  // Both names have 7 characters and both contents 8 bytes, and both are stored, so the two
  // archives have identical sizes.
  rewritten.bytes =
      BuildZip({.members = {{.name = "old.exe", .content = BytesOf("harmless"), .method = 0}}})
          .bytes;
  rewritten.listed = {"old.exe"};
  rewritten.extracted = {{"old.exe", BytesOf("harmless")}};
  rewritten.rewritten =
      BuildZip({.members = {{.name = "new.exe", .content = BytesOf("the pest"), .method = 0}}})
          .bytes;
  rewritten.rewritten_listed = {"new.exe"};
  rewritten.rewritten_extracted = {{"new.exe", BytesOf("the pest")}};
  return cases;
}

}  // namespace kv::test
