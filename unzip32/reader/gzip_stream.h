// A gzip stream (RFC 1952): its header read with bounds, its members
// inflated one after another into one output, each member's CRC-32 and
// length checked, the output held to a size and a ratio bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reader/byte_source.h"
#include "reader/member_reader.h"
#include "reader/zip_status.h"

namespace kv::gzip {

using zip::ByteSource;
using zip::OutputSink;
using zip::ZipStatus;

// The longest stored name or comment a header may hold; a longer one makes
// the stream damaged (no tool writes such names; the bound keeps the scan
// for their ending zero byte short).
inline constexpr uint32_t kMaxHeaderText = 65'535;

// Against gzip bombs: a stream may inflate to at most this allowance plus
// this many times the compressed bytes consumed so far. Deflate itself
// cannot pass about 1,032 to 1; ordinary files stay far below 256 to 1.
inline constexpr uint64_t kRatioAllowance = uint64_t{1} << 20;
inline constexpr uint64_t kMaxRatio = 256;

// True when `head` starts as a gzip stream: the magic 1f 8b and method 8.
bool LooksLikeGzip(std::string_view head);

// What the first member's header says.
struct Header {
  std::string stored_name;   // FNAME, without its zero byte; empty when absent
  uint64_t data_offset = 0;  // where the deflate stream starts
};

// Reads the header of the member at `offset`: kNotArchive without the
// magic, kUnsupportedMethod for a method other than deflate, kDamagedMember
// for reserved flags or fields running past the end or past their bounds.
ZipStatus ReadHeader(ByteSource& source, uint64_t offset, Header* header);

struct InflateRequest {
  // The output may not pass this many bytes: kDeclaredSizeTooLarge.
  uint64_t max_output = UINT64_MAX;
  // Stop, successfully, once this many bytes are out; no check of the
  // members' CRC-32 and length then.
  uint64_t head_bytes = UINT64_MAX;
};

// Inflates every member of the stream in `source` into `sink`. A member
// whose CRC-32 or length (ISIZE) does not match fails (kCrcMismatch,
// kSizeMismatch); a stream that stops early fails (kDamagedMember); one
// that inflates past the ratio bound fails (kInflateLimit). After the first
// member, bytes that do not start another member end the stream and are
// ignored, as gzip itself ignores them (tape padding, mostly). `*size` gets
// the bytes put out, whatever the result.
ZipStatus Inflate(ByteSource& source, const InflateRequest& request, OutputSink& sink,
                  uint64_t* size);

// The name of the stream's one member: the stored name when there is one,
// else `file_name`'s last component without ".gz" (or, for ".tgz", with
// ".tar" in its place), ignoring ASCII case; a name with neither ending is
// kept whole.
std::string MemberName(const Header& header, std::string_view file_name);

}  // namespace kv::gzip
