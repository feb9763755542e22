// The tar header walk. Each 512-byte header is checked by its checksum; its
// type says whether data follows. Meta headers (a GNU long name, a pax
// extended header) carry what applies to the next entry; GNU sparse files
// and pax sparse ones are skipped over, as are links, folders, devices and
// types unknown here.
#include "reader/tar_archive.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kv::tar {
namespace {

// Offsets and lengths of the header fields read here.
constexpr size_t kNameOffset = 0;
constexpr size_t kNameLength = 100;
constexpr size_t kSizeOffset = 124;
constexpr size_t kSizeLength = 12;
constexpr size_t kChecksumOffset = 148;
constexpr size_t kChecksumLength = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345;
constexpr size_t kPrefixLength = 155;
// GNU sparse headers: "more sparse map blocks follow" in the header, and in
// each extension block after its 21 map entries.
constexpr size_t kSparseExtendedOffset = 482;
constexpr size_t kExtensionExtendedOffset = 504;

constexpr size_t kChunkSize = size_t{64} << 10;

using Block = std::array<uint8_t, kBlockSize>;

std::string_view Field(const Block& block, size_t offset, size_t length) {
  const auto* begin = reinterpret_cast<const char*>(block.data() + offset);
  const auto* end = std::find(begin, begin + length, '\0');
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// A numeric field: octal digits, maybe padded with spaces or zero bytes, or
// (GNU, for values octal cannot hold) base-256 with the top bit of the first
// byte set. Negative and overflowing values are refused.
std::optional<uint64_t> Number(const uint8_t* field, size_t length) {
  uint64_t value = 0;
  if ((field[0] & 0x80) != 0) {
    if ((field[0] & 0x40) != 0) return std::nullopt;  // negative
    value = field[0] & 0x3F;
    for (size_t i = 1; i < length; ++i) {
      if (value > (UINT64_MAX >> 8)) return std::nullopt;
      value = (value << 8) | field[i];
    }
    return value;
  }
  size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<uint64_t>(field[i] - '0');
  }
  for (; i < length; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  return value;
}

// The checksum is the sum of the header's bytes with its own field taken
// as spaces; old tars summed signed bytes, so either sum is accepted.
bool ChecksumMatches(const uint8_t* block) {
  const std::optional<uint64_t> stored = Number(block + kChecksumOffset, kChecksumLength);
  if (!stored) return false;
  uint64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t i = 0; i < kBlockSize; ++i) {
    const bool in_field = i >= kChecksumOffset && i < kChecksumOffset + kChecksumLength;
    const uint8_t byte = in_field ? uint8_t{' '} : block[i];
    unsigned_sum += byte;
    signed_sum += static_cast<int8_t>(byte);
  }
  return *stored == unsigned_sum || static_cast<int64_t>(*stored) == signed_sum;
}

bool HasUstarMagic(const uint8_t* block) {
  return std::equal(block + kMagicOffset, block + kMagicOffset + 5, "ustar");
}

// POSIX ustar ("ustar" and a zero byte) splits long paths into a prefix and
// a name; GNU's magic ("ustar  ") keeps other fields where the prefix is.
bool HasPosixMagic(const uint8_t* block) {
  return HasUstarMagic(block) && block[kMagicOffset + 5] == '\0';
}

bool IsZeroBlock(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

uint64_t RoundedToBlocks(uint64_t size) {
  return size % kBlockSize == 0 ? size : size + (kBlockSize - size % kBlockSize);
}

}  // namespace

bool LooksLikeTar(std::string_view block) {
  if (block.size() < kBlockSize) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  return HasUstarMagic(bytes) || ChecksumMatches(bytes);
}

// One pass over the headers, keeping what meta headers say about the next
// entry.
class HeaderWalk {
 public:
  HeaderWalk(ByteSource& source, const Limits& limits, Archive& archive)
      : source_(source), limits_(limits), archive_(archive) {}

  // Walks from `offset` to the end of the archive, or through one entry.
  ZipStatus Run(uint64_t offset, bool one_entry) {
    bool first = true;
    chain_start_ = offset;
    for (;;) {
      if (offset > source_.Size()) return ZipStatus::kDamagedDirectory;
      const uint64_t left = source_.Size() - offset;
      if (left == 0) return first ? ZipStatus::kNotArchive : ZipStatus::kOk;
      Block block{};
      if (left < kBlockSize) {
        // A cut block: harmless padding when it is all zero.
        std::span<uint8_t> rest(block.data(), static_cast<size_t>(left));
        if (!source_.ReadAt(offset, rest)) return ZipStatus::kReadError;
        if (first) return ZipStatus::kNotArchive;
        return IsZeroBlock(rest) ? ZipStatus::kOk : ZipStatus::kDamagedDirectory;
      }
      if (!source_.ReadAt(offset, block)) return ZipStatus::kReadError;
      if (IsZeroBlock(block)) return first ? ZipStatus::kNotArchive : ZipStatus::kOk;
      if (!ChecksumMatches(block.data())) {
        if (first && !HasUstarMagic(block.data())) return ZipStatus::kNotArchive;
        return ZipStatus::kDamagedDirectory;
      }
      first = false;
      uint64_t next = 0;
      bool entry_done = false;
      if (ZipStatus status = Entry(block, offset, &next, &entry_done); status != ZipStatus::kOk) {
        return status;
      }
      if (entry_done) {
        if (one_entry) return ZipStatus::kOk;
        chain_start_ = next;
      }
      offset = next;
    }
  }

 private:
  // One header at `offset`; `*next` gets where the next header starts.
  ZipStatus Entry(const Block& block, uint64_t offset, uint64_t* next, bool* entry_done) {
    const std::optional<uint64_t> header_size = Number(block.data() + kSizeOffset, kSizeLength);
    if (!header_size) return ZipStatus::kDamagedDirectory;
    uint64_t data_offset = offset + kBlockSize;
    const char type = static_cast<char>(block[kTypeOffset]);
    switch (type) {
      case 'L':  // GNU: the next entry's name is this data
      case 'x':  // pax: "length key=value\n" records for the next entry
      {
        std::string data;
        if (ZipStatus status = ReadMeta(data_offset, *header_size, &data);
            status != ZipStatus::kOk) {
          return status;
        }
        if (type == 'L') {
          long_name_ = data.substr(0, data.find('\0'));
        } else if (!ParsePax(data)) {
          return ZipStatus::kDamagedDirectory;
        }
        return Skip(data_offset, *header_size, next);
      }
      case 'K':  // GNU long link name, 'g' global pax header: nothing to keep
      case 'g':
        return Skip(data_offset, *header_size, next);
      default:
        break;
    }
    // An entry: what meta headers said applies to it alone.
    *entry_done = true;
    const uint64_t size = pax_size_.value_or(*header_size);
    const bool sparse = pax_sparse_ || type == 'S';
    std::string name = pax_path_ ? *pax_path_ : long_name_ ? *long_name_ : HeaderName(block);
    pax_path_.reset();
    pax_size_.reset();
    long_name_.reset();
    pax_sparse_ = false;
    if (type == 'S' && block[kSparseExtendedOffset] != 0) {
      if (ZipStatus status = SkipSparseExtensions(&data_offset); status != ZipStatus::kOk) {
        return status;
      }
    }
    // POSIX says links, folders, devices and FIFOs store no data, whatever
    // their size field holds.
    if (type >= '1' && type <= '6') {
      *next = data_offset;
      return ZipStatus::kOk;
    }
    const bool regular = type == '0' || type == '\0' || type == '7';
    if (regular && !sparse) {
      if (ZipStatus status = Add(std::move(name), data_offset, size); status != ZipStatus::kOk) {
        return status;
      }
    }
    return Skip(data_offset, size, next);
  }

  std::string HeaderName(const Block& block) const {
    std::string name(Field(block, kNameOffset, kNameLength));
    if (HasPosixMagic(block.data())) {
      const std::string_view prefix = Field(block, kPrefixOffset, kPrefixLength);
      if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    }
    return name;
  }

  ZipStatus Add(std::string name, uint64_t data_offset, uint64_t size) {
    if (archive_.members_.size() >= limits_.max_members) return ZipStatus::kTooManyMembers;
    if (name.size() > limits_.max_name_bytes - archive_.names_.size()) {
      return ZipStatus::kDirectoryTooLarge;
    }
    Member member;
    member.header_offset = chain_start_;
    member.data_offset = data_offset;
    member.size = size;
    member.truncated = data_offset > source_.Size() || size > source_.Size() - data_offset;
    member.name_offset = archive_.names_.size();
    member.name_length = name.size();
    archive_.names_ += name;
    archive_.members_.push_back(member);
    return ZipStatus::kOk;
  }

  // Data of `size` bytes at `data_offset`, padded to whole blocks; the last
  // member's padding may be cut off by the end of the file.
  ZipStatus Skip(uint64_t data_offset, uint64_t size, uint64_t* next) const {
    const uint64_t total = source_.Size();
    if (data_offset > total || size > total - data_offset) return ZipStatus::kDamagedDirectory;
    *next = std::min(total, data_offset + RoundedToBlocks(size));
    return ZipStatus::kOk;
  }

  ZipStatus ReadMeta(uint64_t data_offset, uint64_t size, std::string* data) const {
    if (size > limits_.max_meta_bytes || data_offset > source_.Size() ||
        size > source_.Size() - data_offset) {
      return ZipStatus::kDamagedDirectory;
    }
    data->resize(static_cast<size_t>(size));
    auto* bytes = reinterpret_cast<uint8_t*>(data->data());
    return source_.ReadAt(data_offset, std::span<uint8_t>(bytes, data->size()))
               ? ZipStatus::kOk
               : ZipStatus::kReadError;
  }

  // Records "<length> <key>=<value>\n", the length counting the whole
  // record; each is read once, so the cost is the data's length.
  bool ParsePax(std::string_view data) {
    while (!data.empty()) {
      size_t digits = 0;
      uint64_t length = 0;
      while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9') {
        if (length > data.size()) return false;
        length = length * 10 + static_cast<uint64_t>(data[digits] - '0');
        ++digits;
      }
      if (digits == 0 || digits >= data.size() || data[digits] != ' ' || length > data.size() ||
          length < digits + 2 || data[length - 1] != '\n') {
        return false;
      }
      const std::string_view record = data.substr(digits + 1, length - digits - 2);
      data.remove_prefix(length);
      const size_t equals = record.find('=');
      if (equals == std::string_view::npos) return false;
      const std::string_view key = record.substr(0, equals);
      const std::string_view value = record.substr(equals + 1);
      if (key == "path") {
        pax_path_ = std::string(value);
      } else if (key == "size") {
        uint64_t size = 0;
        if (value.empty() || value.size() > 19) return false;
        for (const char c : value) {
          if (c < '0' || c > '9') return false;
          size = size * 10 + static_cast<uint64_t>(c - '0');
        }
        pax_size_ = size;
      } else if (key.substr(0, 11) == "GNU.sparse.") {
        pax_sparse_ = true;
      }
    }
    return true;
  }

  // The sparse map's extension blocks after a GNU sparse header.
  ZipStatus SkipSparseExtensions(uint64_t* data_offset) const {
    for (;;) {
      Block extension{};
      if (*data_offset > source_.Size() || source_.Size() - *data_offset < kBlockSize) {
        return ZipStatus::kDamagedDirectory;
      }
      if (!source_.ReadAt(*data_offset, extension)) return ZipStatus::kReadError;
      *data_offset += kBlockSize;
      if (extension[kExtensionExtendedOffset] == 0) return ZipStatus::kOk;
    }
  }

  ByteSource& source_;
  const Limits& limits_;
  Archive& archive_;
  uint64_t chain_start_ = 0;  // the first header of the entry being read
  std::optional<std::string> long_name_;
  std::optional<std::string> pax_path_;
  std::optional<uint64_t> pax_size_;
  bool pax_sparse_ = false;
};

ZipStatus Archive::Read(ByteSource& source, const Limits& limits, std::unique_ptr<Archive>* out) {
  out->reset();
  std::unique_ptr<Archive> archive(new Archive());
  HeaderWalk walk(source, limits, *archive);
  ZipStatus status = walk.Run(0, false);
  // A member listed with its data cut off means the archive broke off there.
  if (status == ZipStatus::kOk && archive->size() > 0 && archive->members_.back().truncated) {
    status = ZipStatus::kDamagedDirectory;
  }
  if (status == ZipStatus::kOk || status == ZipStatus::kDamagedDirectory) {
    *out = std::move(archive);
  }
  return status;
}

ZipStatus Archive::ReadEntry(ByteSource& source, const Limits& limits, uint64_t header_offset,
                             std::unique_ptr<Archive>* out) {
  out->reset();
  std::unique_ptr<Archive> archive(new Archive());
  HeaderWalk walk(source, limits, *archive);
  const ZipStatus status = walk.Run(header_offset, true);
  // A walk that ended (an end block) before any entry found nothing there.
  if (status == ZipStatus::kOk || (status == ZipStatus::kDamagedDirectory && archive->size() > 0)) {
    *out = std::move(archive);
    return ZipStatus::kOk;
  }
  return status == ZipStatus::kNotArchive ? ZipStatus::kDamagedMember : status;
}

std::string_view Archive::name(size_t index) const {
  const Member& member = members_[index];
  return std::string_view(names_).substr(member.name_offset, member.name_length);
}

ZipStatus ExtractMember(ByteSource& source, const Archive& archive, size_t index,
                        const ExtractRequest& request, OutputSink& sink) {
  const Member& member = archive.member(index);
  if (member.truncated) return ZipStatus::kDamagedMember;
  const uint64_t wanted = std::min(member.size, request.head_bytes);
  if (wanted > request.max_size) return ZipStatus::kDeclaredSizeTooLarge;
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(wanted, kChunkSize)));
  uint64_t done = 0;
  while (done < wanted) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(chunk.size(), wanted - done));
    const std::span<uint8_t> bytes(chunk.data(), length);
    if (!source.ReadAt(member.data_offset + done, bytes)) return ZipStatus::kReadError;
    if (!sink.Write(bytes)) return ZipStatus::kWriteError;
    done += length;
  }
  return ZipStatus::kOk;
}

}  // namespace kv::tar
