// Descriptions of the reader's outcomes.
#include "reader/zip_status.h"

namespace kv::zip {

// Maps each ZipStatus to a fixed English text, returned as a string literal that the caller never
// frees and may keep. The tar reader shares this enum, so its outcomes get these same texts. The
// switch has no default case, so compilers that warn on unhandled enumerators will flag one added
// to ZipStatus but not here. Any value outside the listed enumerators, such as an integer cast to
// ZipStatus, falls through to "unknown error".
const char* Describe(ZipStatus status) {
  switch (status) {
    case ZipStatus::kOk:
      return "ok";
    case ZipStatus::kNotArchive:
      return "not a zip archive";
    case ZipStatus::kDamagedDirectory:
      return "the central directory is damaged";
    case ZipStatus::kTooManyMembers:
      return "too many members";
    case ZipStatus::kDirectoryTooLarge:
      return "the central directory is too large";
    case ZipStatus::kDamagedMember:
      return "the member is damaged";
    case ZipStatus::kUnresolvedMember:
      return "the member's ZIP64 size or offset is missing";
    case ZipStatus::kSharedLocalHeader:
      return "the member's data is extracted under a later entry with the same local header";
    case ZipStatus::kUnsupportedMethod:
      return "unsupported compression or encryption method";
    case ZipStatus::kBadPassword:
      return "wrong or missing password";
    case ZipStatus::kDeclaredSizeTooLarge:
      return "the member is larger than allowed";
    case ZipStatus::kInflateLimit:
      return "too many bytes inflated in one call";
    case ZipStatus::kSizeMismatch:
      return "the member's data does not have its declared size";
    case ZipStatus::kCrcMismatch:
      return "CRC-32 mismatch";
    case ZipStatus::kReadError:
      return "cannot read the archive";
    case ZipStatus::kWriteError:
      return "cannot write the output";
    case ZipStatus::kOutOfMemory:
      return "out of memory";
  }
  return "unknown error";
}

}  // namespace kv::zip
