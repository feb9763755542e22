// The gzip header fields, read in order with a running CRC for FHCRC, and
// the members inflated through zlib's raw inflate, one state reset between
// members.
#include "reader/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "reader/little_endian.h"

namespace kv::gzip {
namespace {

constexpr uint8_t kMagic0 = 0x1F;
constexpr uint8_t kMagic1 = 0x8B;
constexpr uint8_t kMethodDeflate = 8;
constexpr size_t kFixedHeaderSize = 10;
constexpr size_t kTrailerSize = 8;  // CRC-32, then ISIZE (the length modulo 2^32)
// Each call to InflateMember allocates one input and one output buffer of this size, so every
// member costs two 64 KiB buffers.
constexpr size_t kChunkSize = size_t{64} << 10;

// Flag bits of the header's FLG byte.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
// Bits 5 to 7 of FLG must be zero; ReadHeader treats any of them set as a damaged member.
constexpr uint8_t kFlagsReserved = 0xE0;

// Reads the header's bytes in order and keeps their CRC-32, which FHCRC
// holds the low half of.
class HeaderCursor {
 public:
  HeaderCursor(ByteSource& source, uint64_t offset) : source_(source), offset_(offset) {}

  uint64_t offset() const { return offset_; }

  // Reads exactly out.size() bytes; on a failed read neither the offset nor the CRC moves.
  bool Read(std::span<uint8_t> out) {
    if (!source_.ReadAt(offset_, out)) return false;
    Take(out);
    return true;
  }

  // A zero-terminated text of at most kMaxHeaderText bytes; `text` (may be
  // null) gets it without the zero.
  bool ReadText(std::string* text) {
    std::array<uint8_t, 256> chunk{};
    uint64_t length = 0;
    for (;;) {
      // Bounded by the bytes left in the source, so a name with no zero before the end fails once
      // count reaches 0 rather than reading past the end.
      const uint64_t left = source_.Size() > offset_ ? source_.Size() - offset_ : 0;
      const size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), left));
      if (count == 0) return false;
      const std::span<uint8_t> bytes(chunk.data(), count);
      if (!source_.ReadAt(offset_, bytes)) return false;
      const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
      // `used` counts only the bytes before the zero, so `length` excludes it. A 300-byte name
      // takes 256 bytes, then 45 (44 plus the zero); length 300 passes the bound.
      const size_t used = static_cast<size_t>(end - bytes.begin());
      length += used;
      if (length > kMaxHeaderText) return false;
      if (text != nullptr) text->append(bytes.begin(), end);
      if (end != bytes.end()) {
        // The chunk may hold bytes past the zero; only up to and including the zero are taken, so
        // the CRC and the next field's offset stay exact.
        Take(bytes.first(used + 1));
        return true;
      }
      Take(bytes);
    }
  }

  // FHCRC stores only the low 16 bits of the CRC-32 over the header bytes before it.
  uint16_t crc16() const { return static_cast<uint16_t>(crc_ & 0xFFFF); }

 private:
  void Take(std::span<const uint8_t> bytes) {
    crc_ = crc32(crc_, bytes.data(), static_cast<uInt>(bytes.size()));
    offset_ += bytes.size();
  }

  ByteSource& source_;
  uint64_t offset_;
  // crc32 with a null buffer gives zlib's starting CRC value.
  uLong crc_ = crc32(0, nullptr, 0);
};

// zlib's raw inflate state, reset between members and ended at the close.
class RawInflater {
 public:
  // Negative window bits select raw deflate with no zlib wrapper; the gzip header and trailer are
  // parsed here instead. A failed init leaves ready_ false, and Inflate reports kOutOfMemory.
  RawInflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its own allocator.
  z_stream stream_{};
  bool ready_ = false;
};

// The output of the whole stream: counted against the bounds, each
// member's CRC-32 and length kept.
class StreamOutput {
 public:
  StreamOutput(const InflateRequest& request, OutputSink& sink) : request_(request), sink_(sink) {}

  uint64_t written() const { return written_; }
  bool head_done() const { return written_ >= request_.head_bytes; }
  // Bytes the next inflate step may put out: never past the head wanted.
  uint64_t room() const {
    // Cannot underflow: every write is at most room() bytes, so written_ never passes head_bytes.
    return request_.head_bytes != UINT64_MAX ? request_.head_bytes - written_ : UINT64_MAX;
  }

  // Only the per-member CRC and length restart; written_ keeps counting over all members for the
  // bounds.
  void StartMember() {
    member_crc_ = crc32(0, nullptr, 0);
    member_length_ = 0;
  }
  uint32_t member_crc() const { return static_cast<uint32_t>(member_crc_); }
  // Truncation to 32 bits matches ISIZE, the length modulo 2^32.
  uint32_t member_isize() const { return static_cast<uint32_t>(member_length_); }

  // `consumed`: compressed bytes the stream has used so far, for the ratio.
  ZipStatus Write(const uint8_t* bytes, size_t length, uint64_t consumed) {
    if (length == 0) return ZipStatus::kOk;
    // Compared as remaining capacity, so written_ + length cannot overflow. With max_output 100
    // and written_ 90, a 20-byte chunk fails and none of it is passed on.
    if (length > request_.max_output - std::min(written_, request_.max_output)) {
      return ZipStatus::kDeclaredSizeTooLarge;
    }
    // After 1,000 compressed bytes consumed, at most 1 MiB + 256,000 bytes may have come out in
    // total.
    if (written_ + length > kRatioAllowance + kMaxRatio * consumed) {
      return ZipStatus::kInflateLimit;
    }
    member_crc_ = crc32(member_crc_, bytes, static_cast<uInt>(length));
    member_length_ += length;
    written_ += length;
    return sink_.Write(std::span<const uint8_t>(bytes, length)) ? ZipStatus::kOk
                                                                : ZipStatus::kWriteError;
  }

 private:
  const InflateRequest& request_;
  OutputSink& sink_;
  uint64_t written_ = 0;
  uLong member_crc_ = 0;
  uint64_t member_length_ = 0;
};

// Inflates one member's deflate data starting at `offset`; `*end` gets the
// offset just past the deflate stream (where the trailer starts).
ZipStatus InflateMember(ByteSource& source, uint64_t offset, uint64_t consumed_before,
                        RawInflater& inflater, StreamOutput& output, uint64_t* end) {
  z_stream& stream = inflater.stream();
  // Resetting keeps the allocated window, so one state serves every member.
  if (inflateReset(&stream) != Z_OK) return ZipStatus::kOutOfMemory;
  stream.next_in = nullptr;  // what the last member left unread is read again from `offset`
  stream.avail_in = 0;
  std::vector<uint8_t> in(kChunkSize);
  std::vector<uint8_t> out(kChunkSize);
  uint64_t read_offset = offset;
  for (;;) {
    // Refills only once zlib has used all its input; at the source's end inflate runs on with no
    // input, to flush what it holds.
    if (stream.avail_in == 0 && read_offset < source.Size()) {
      const size_t length =
          static_cast<size_t>(std::min<uint64_t>(in.size(), source.Size() - read_offset));
      if (!source.ReadAt(read_offset, std::span<uint8_t>(in.data(), length))) {
        return ZipStatus::kReadError;
      }
      read_offset += length;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(length);
    }
    // Capping by room() makes a head stop on exactly head_bytes.
    const uInt offered = static_cast<uInt>(std::min<uint64_t>(out.size(), output.room()));
    stream.next_out = out.data();
    stream.avail_out = offered;
    const uInt input_before = stream.avail_in;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const size_t made = offered - stream.avail_out;
    // An absolute offset: Inflate passes data_offset as consumed_before, so headers and earlier
    // members count too. With data_offset 20, 65,536 read and 100 unread, consumed is 65,456.
    const uint64_t consumed = consumed_before + (read_offset - offset) - stream.avail_in;
    if (ZipStatus status = output.Write(out.data(), made, consumed); status != ZipStatus::kOk) {
      return status;
    }
    // A finished head returns before the end-of-stream check, so Inflate skips the trailer.
    if (output.head_done()) return ZipStatus::kOk;
    if (result == Z_STREAM_END) {
      *end = read_offset - stream.avail_in;
      return ZipStatus::kOk;
    }
    if (result == Z_MEM_ERROR) return ZipStatus::kOutOfMemory;
    // Z_BUF_ERROR only means no progress this call; the checks below decide whether that is fatal.
    if (result != Z_OK && result != Z_BUF_ERROR) return ZipStatus::kDamagedMember;
    const bool progressed = made > 0 || stream.avail_in != input_before;
    if (!progressed && stream.avail_in == 0 && read_offset >= source.Size()) {
      return ZipStatus::kDamagedMember;  // the stream stops before its end
    }
    // Input is waiting but zlib used none of it and put nothing out, so looping again would never
    // end.
    if (!progressed && stream.avail_in != 0) return ZipStatus::kDamagedMember;
  }
}

bool StartsMember(ByteSource& source, uint64_t offset) {
  uint8_t magic[2];
  // Checking offset against Size() first keeps the subtraction from wrapping.
  return offset <= source.Size() && source.Size() - offset >= 2 && source.ReadAt(offset, magic) &&
         magic[0] == kMagic0 && magic[1] == kMagic1;
}

bool EndsWithFolded(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(text.end() - ending.size(), text.end(), ending.begin(), [](char a, char b) {
    // Only `text` is lowered, so `ending` must be given in lower case: ".TGZ" matches ".tgz".
    return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
  });
}

}  // namespace

bool LooksLikeGzip(std::string_view head) {
  return head.size() >= 3 && static_cast<uint8_t>(head[0]) == kMagic0 &&
         static_cast<uint8_t>(head[1]) == kMagic1 &&
         static_cast<uint8_t>(head[2]) == kMethodDeflate;
}

ZipStatus ReadHeader(ByteSource& source, uint64_t offset, Header* header) {
  *header = Header{};
  HeaderCursor cursor(source, offset);
  uint8_t fixed[kFixedHeaderSize];
  // A source too short for the fixed header is reported as not gzip at all.
  if (!cursor.Read(fixed)) return ZipStatus::kNotArchive;
  // ID1 ID2 CM FLG, MTIME (4), XFL, OS.
  if (fixed[0] != kMagic0 || fixed[1] != kMagic1) return ZipStatus::kNotArchive;
  if (fixed[2] != kMethodDeflate) return ZipStatus::kUnsupportedMethod;
  const uint8_t flags = fixed[3];
  if ((flags & kFlagsReserved) != 0) return ZipStatus::kDamagedMember;
  if ((flags & kFlagExtra) != 0) {
    // XLEN, then that many bytes of subfields, which nothing here needs.
    uint8_t length_bytes[2];
    if (!cursor.Read(length_bytes)) return ZipStatus::kDamagedMember;
    // XLEN is little-endian, up to 65,535; the subfields are read only so the cursor and the
    // header CRC pass over them.
    std::vector<uint8_t> extra(zip::Le16(length_bytes));
    if (!cursor.Read(extra)) return ZipStatus::kDamagedMember;
  }
  if ((flags & kFlagName) != 0 && !cursor.ReadText(&header->stored_name)) {
    return ZipStatus::kDamagedMember;
  }
  // The comment is read and discarded, but still moves the cursor and feeds the CRC.
  if ((flags & kFlagComment) != 0 && !cursor.ReadText(nullptr)) return ZipStatus::kDamagedMember;
  if ((flags & kFlagHeaderCrc) != 0) {
    // Taken before the CRC bytes are read, because FHCRC covers only the bytes that precede it.
    const uint16_t expected = cursor.crc16();
    uint8_t crc_bytes[2];
    if (!cursor.Read(crc_bytes)) return ZipStatus::kDamagedMember;
    if (zip::Le16(crc_bytes) != expected) return ZipStatus::kCrcMismatch;
  }
  header->data_offset = cursor.offset();
  return ZipStatus::kOk;
}

ZipStatus Inflate(ByteSource& source, const InflateRequest& request, OutputSink& sink,
                  uint64_t* size) {
  StreamOutput output(request, sink);
  *size = 0;
  RawInflater inflater;
  if (!inflater.ready()) return ZipStatus::kOutOfMemory;
  uint64_t offset = 0;
  bool first = true;
  ZipStatus status = ZipStatus::kOk;
  // The first member is always tried; a later one only when its two magic bytes are there, so
  // other trailing bytes end the loop with the status still kOk.
  while (first || StartsMember(source, offset)) {
    Header header;
    status = ReadHeader(source, offset, &header);
    // A later member has passed StartsMember, so kNotArchive here means its fixed header is cut
    // short.
    if (status == ZipStatus::kNotArchive && !first) status = ZipStatus::kDamagedMember;
    if (status != ZipStatus::kOk) break;
    first = false;
    output.StartMember();
    uint64_t end = 0;
    status = InflateMember(source, header.data_offset, header.data_offset, inflater, output, &end);
    // A finished head stops without the trailer check, as InflateRequest describes.
    if (status != ZipStatus::kOk || output.head_done()) break;
    uint8_t trailer[kTrailerSize];
    // The whole trailer must lie inside the source.
    if (end > source.Size() || source.Size() - end < kTrailerSize || !source.ReadAt(end, trailer)) {
      status = ZipStatus::kDamagedMember;
      break;
    }
    if (zip::Le32(trailer) != output.member_crc()) {
      status = ZipStatus::kCrcMismatch;
      break;
    }
    if (zip::Le32(trailer + 4) != output.member_isize()) {
      status = ZipStatus::kSizeMismatch;
      break;
    }
    // The next member, if any, starts right after this trailer.
    offset = end + kTrailerSize;
  }
  *size = output.written();
  return status;
}

std::string MemberName(const Header& header, std::string_view file_name) {
  // A stored name is returned as its raw bytes, unconverted.
  if (!header.stored_name.empty()) return header.stored_name;
  const size_t slash = file_name.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  // "Backup.TGZ" becomes "Backup.tar".
  if (EndsWithFolded(name, ".tgz")) {
    return std::string(name.substr(0, name.size() - 4)) + ".tar";
  }
  // The size check keeps a file named just ".gz" whole instead of leaving an empty name;
  // "notes.GZ" becomes "notes".
  if (EndsWithFolded(name, ".gz") && name.size() > 3) {
    return std::string(name.substr(0, name.size() - 3));
  }
  return std::string(name);
}

}  // namespace kv::gzip
