// Extracting one member: its local header re-read, its data decrypted and
// inflated, never more bytes than its declared size, its CRC-32 checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/byte_source.h"
#include "reader/directory.h"
#include "reader/zip_status.h"

namespace kv::zip {

// Receives the member's bytes as they are produced, in order. A sink that
// returns false ends the extraction with kWriteError.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
};

// Asked for the password of an encrypted member (given its name); nothing
// means the caller declined.
using PasswordQuery = std::function<std::optional<std::string>(std::string_view member_name)>;

struct ExtractRequest {
  // A member declaring more uncompressed bytes is refused before any work.
  uint64_t max_declared_size = UINT64_MAX;
  // Bytes the whole call may still inflate, shared by the members it
  // extracts; each takes its declared size from it. Null: no budget.
  uint64_t* inflate_budget = nullptr;
  // Null: encrypted members fail with kBadPassword.
  PasswordQuery password;
  // Only the member's first bytes: extraction stops, successfully, once this
  // many are out, inflating no further (so no CRC-32 check then). The cap
  // and the budget above count these bytes, not the declared size, so the
  // head of a member of any size can be read. UINT64_MAX: the whole member.
  uint64_t head_bytes = UINT64_MAX;
};

// Extracts member `index` of `directory` from `source` into `sink`. On any
// failure the sink may have received part of the data; the caller discards
// it. A member whose data is longer than declared fails with kSizeMismatch
// after at most its declared size has been written. A deflated member's
// data ends where its stream ends, never past its extent (Member); a stored
// member's is its compressed size. Of entries naming one local header only
// the last is extracted (the others fail with kSharedLocalHeader), and its
// bytes are right when they have the size and CRC any of them declares.
ZipStatus ExtractMember(ByteSource& source, const Directory& directory, size_t index,
                        const ExtractRequest& request, OutputSink& sink);

// The most bytes ExtractMember can give for member `index`: its declared
// size, or for the last entry of a group the largest any entry declares.
uint64_t OutputLimit(const Directory& directory, size_t index);

// ExtractMember into a vector, emptied on failure.
ZipStatus ExtractToVector(ByteSource& source, const Directory& directory, size_t index,
                          const ExtractRequest& request, std::vector<uint8_t>* out);

}  // namespace kv::zip
