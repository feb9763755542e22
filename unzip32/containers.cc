// Heads of ZIP members, and gzip streams and tar archives read from a file
// or from the host's memory through the readers in reader/.
#include "containers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "call_context.h"
#include "growing_buffer.h"
#include "reader/gzip_stream.h"
#include "reader/tar_archive.h"

namespace kv::unzip32 {
namespace {

// Copies the start of a member into the host's buffer; refuses what would
// not fit, which ends the extraction there.
class HeadBuffer final : public zip::OutputSink {
 public:
  HeadBuffer(char* buffer, uint32_t capacity) : buffer_(buffer), capacity_(capacity) {}

  bool Write(std::span<const uint8_t> bytes) override {
    // The test is written as a subtraction because length_ never exceeds capacity_, so it cannot
    // wrap. A chunk that does not fit is refused whole, with nothing copied: with capacity 8,
    // length 4 and a 10-byte chunk, 10 > 4, so Write returns false.
    if (bytes.size() > capacity_ - length_) return false;
    std::memcpy(buffer_ + length_, bytes.data(), bytes.size());
    // The cast cannot truncate: the check above keeps bytes.size() at or below capacity_ -
    // length_, which fits in 32 bits.
    length_ += static_cast<uint32_t>(bytes.size());
    return true;
  }
  uint32_t length() const { return length_; }

 private:
  char* buffer_;
  uint32_t capacity_;
  uint32_t length_ = 0;
};

// Counts the bytes a listing inflates, keeping none.
class CountingSink final : public zip::OutputSink {
 public:
  // Accepts every chunk so that inflation runs to the end of the stream. The size a listing
  // reports comes from Inflate's size out-parameter, not from this sink.
  bool Write(std::span<const uint8_t>) override { return true; }
};

// A container's bytes for one call: its file, open until the object goes,
// or the host's memory.
struct OpenSource {
  // Set only for a path source. For a memory source, memory holds the span instead, and bytes
  // points at whichever of the two is in use. Because bytes points into this same object, the
  // object must stay where Open filled it for as long as bytes is used.
  std::unique_ptr<ArchiveFile> file;
  std::optional<zip::MemorySource> memory;
  zip::ByteSource* bytes = nullptr;
  std::string name;  // the container's own, for a gzip member without one
};

// A path takes precedence over data when both are set. A memory source with null data and length 0
// becomes an empty span. The name comes from source->name, else from the path; it stays empty for
// a memory source that has neither.
int Open(const Unzip32Source* source, OpenSource* open) {
  if (source == nullptr) return UNZIP32_BAD_PARAMETERS;
  if (source->path != nullptr) {
    open->file = ArchiveFile::Open(source->path);
    if (!open->file) return UNZIP32_NOT_ARCHIVE;
    open->bytes = open->file.get();
  } else {
    if (source->data == nullptr && source->length != 0) return UNZIP32_BAD_PARAMETERS;
    open->memory.emplace(
        std::span<const uint8_t>(static_cast<const uint8_t*>(source->data), source->length));
    open->bytes = &*open->memory;
  }
  const char* name = source->name != nullptr ? source->name : source->path;
  if (name != nullptr) open->name = name;
  return UNZIP32_OK;
}

uint32_t Saturated(uint64_t value) {
  // Clamps to 32 bits for the callback. A member that inflates to 5 GiB is reported as 4294967295.
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// Reads the gzip header first, so input that is not gzip fails with UNZIP32_NOT_ARCHIVE before any
// inflation. It then inflates the whole stream into the counting sink, bounded by the call's
// inflation limit, only to learn the size. The callback runs once, with index 0, and only after
// inflation succeeds.
int ListGzip(OpenSource& open, Unzip32IndexedMemberFn callback, void* context) {
  gzip::Header header;
  if (gzip::ReadHeader(*open.bytes, 0, &header) != zip::ZipStatus::kOk) {
    return UNZIP32_NOT_ARCHIVE;
  }
  gzip::InflateRequest request;
  request.max_output = CallLimits().max_inflated_bytes;
  CountingSink sink;
  uint64_t size = 0;
  const zip::ZipStatus status = gzip::Inflate(*open.bytes, request, sink, &size);
  if (status != zip::ZipStatus::kOk) return ResultOf(status);
  // The header is passed together with the container's own name, which MemberName can fall back
  // on.
  const std::string name = gzip::MemberName(header, open.name);
  callback(context, 0, Saturated(size), name.c_str(), static_cast<uint32_t>(name.size()));
  return UNZIP32_OK;
}

// Read can hand back an archive together with a failing status. While the archive is non-null, the
// members read so far are listed, and the status is returned afterwards.
int ListTar(OpenSource& open, Unzip32IndexedMemberFn callback, void* context) {
  std::unique_ptr<tar::Archive> archive;
  const zip::ZipStatus status = tar::Archive::Read(*open.bytes, tar::Limits{}, &archive);
  if (!archive) return ResultOf(status);
  // Indices are header places in blocks: an archive past 2 TiB has none.
  if (archive->size() > 0 &&
      archive->member(archive->size() - 1).header_offset / tar::kBlockSize > UINT32_MAX) {
    return UNZIP32_LIMIT;
  }
  // Each member's index is its header offset in blocks; with 512-byte blocks, a header at byte
  // 1536 has index 3. The name is copied into a std::string so that c_str() is NUL-terminated, and
  // its length is passed as well.
  for (size_t i = 0; i < archive->size(); ++i) {
    const tar::Member& member = archive->member(i);
    const std::string name(archive->name(i));
    callback(context, static_cast<uint32_t>(member.header_offset / tar::kBlockSize),
             Saturated(member.size), name.c_str(), static_cast<uint32_t>(name.size()));
  }
  // Read's own status is returned, so a partly read archive still reports its failure after its
  // members are listed.
  return ResultOf(status);
}

// Extracts member `index` of a gzip or tar container into `sink`:
// `max_size` caps the whole member, `head_bytes` asks for its start only.
zip::ZipStatus ExtractContainerMember(int kind, OpenSource& open, uint32_t index, uint64_t max_size,
                                      uint64_t head_bytes, zip::OutputSink& sink) {
  if (kind == UNZIP32_KIND_GZIP) {
    // A gzip stream has exactly one member, and the only valid index is 0.
    if (index != 0) return zip::ZipStatus::kNotArchive;
    gzip::InflateRequest request;
    request.max_output = max_size;
    request.head_bytes = head_bytes;
    uint64_t size = 0;
    return gzip::Inflate(*open.bytes, request, sink, &size);
  }
  // The index is turned back into the header's byte offset. Widening to 64 bits first keeps a
  // large index from wrapping: 2^31 blocks of 512 bytes would overflow 32 bits. ReadEntry reads
  // only the one entry at that offset.
  std::unique_ptr<tar::Archive> entry;
  const zip::ZipStatus status = tar::Archive::ReadEntry(*open.bytes, tar::Limits{},
                                                        uint64_t{index} * tar::kBlockSize, &entry);
  if (status != zip::ZipStatus::kOk) return status;
  if (entry->size() == 0) return zip::ZipStatus::kNotArchive;  // no regular file there
  tar::ExtractRequest request;
  request.max_size = max_size;
  request.head_bytes = head_bytes;
  // The single-entry archive holds the member at position 0.
  return tar::ExtractMember(*open.bytes, *entry, 0, request, sink);
}

// ZIP is rejected here: the gzip and tar entry points handle only those two kinds, and ZIP members
// go through ExtractZipHead and the other operations.
bool IsReadKind(int kind) { return kind == UNZIP32_KIND_GZIP || kind == UNZIP32_KIND_TAR; }

}  // namespace

// Returns the number of bytes copied into buffer, which can be fewer than size for a short member,
// and 0 on any failure. An empty member also yields 0. head_bytes is set to size so that
// extraction asks only for what the buffer can hold.
uint32_t ExtractZipHead(const char* archive_path, uint32_t index, Unzip32Callbacks* callbacks,
                        char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  OpenArchive archive;
  if (Open(archive_path, callbacks, &archive) != UNZIP32_OK) return 0;
  const zip::Directory& directory = *archive.directory;
  if (index >= directory.size()) return 0;
  zip::ExtractRequest request;
  request.head_bytes = size;
  request.password = PasswordFrom(callbacks);
  HeadBuffer head(buffer, size);
  const zip::ZipStatus status = zip::ExtractMember(*archive.file, directory, index, request, head);
  if (status != zip::ZipStatus::kOk) {
    // Failures are reported to the host through the callbacks, naming the member, before returning
    // 0.
    Say(callbacks, Quoted(directory.name(index)) + ": " + zip::Describe(status));
    return 0;
  }
  return head.length();
}

// The order of the tests matters: two leading bytes 'P','K' decide ZIP before the gzip and tar
// tests run. A head shorter than 2 bytes cannot match ZIP.
int ContainerKind(const char* head, uint32_t length) {
  if (head == nullptr) return UNZIP32_KIND_NONE;
  const std::string_view bytes(head, length);
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') return UNZIP32_KIND_ZIP;
  if (gzip::LooksLikeGzip(bytes)) return UNZIP32_KIND_GZIP;
  if (tar::LooksLikeTar(bytes)) return UNZIP32_KIND_TAR;
  return UNZIP32_KIND_NONE;
}

// kind must be gzip or tar, and callback must be non-null. Errors from opening the source are
// returned as they are.
int ListContainer(int kind, const Unzip32Source* source, Unzip32IndexedMemberFn callback,
                  void* context) {
  if (!IsReadKind(kind) || callback == nullptr) return UNZIP32_BAD_PARAMETERS;
  OpenSource open;
  if (int result = Open(source, &open); result != UNZIP32_OK) return result;
  return kind == UNZIP32_KIND_GZIP ? ListGzip(open, callback, context)
                                   : ListTar(open, callback, context);
}

int ContainerToMemory(int kind, const Unzip32Source* source, uint32_t index,
                      Unzip32Callbacks* callbacks, Unzip32Buffer* buffer) {
  // The buffer is emptied before any other check, so on every failure after this point the host
  // sees a null, zero-length buffer.
  if (buffer == nullptr) return 0;
  buffer->length = 0;
  buffer->data = nullptr;
  if (!IsReadKind(kind)) return 0;
  OpenSource open;
  if (Open(source, &open) != UNZIP32_OK) return 0;
  // The cap is read once per call, so a concurrent kvUnzipSetMaxMemberSize cannot give the buffer
  // and the extraction different limits. UINT64_MAX below asks for the whole member rather than a
  // head.
  const uint64_t cap = MaxMemberSize().load();
  GrowingBuffer bytes(cap);
  const zip::ZipStatus status = ExtractContainerMember(kind, open, index, cap, UINT64_MAX, bytes);
  if (status != zip::ZipStatus::kOk) {
    // open.name is empty for a memory source without a name.
    Say(callbacks, Quoted(open.name) + ": " + zip::Describe(status));
    return 0;
  }
  uint32_t length = 0;
  // Release returns a valid pointer even for an empty member. data is null only when that 1-byte
  // malloc fails.
  MallocBytes data = bytes.Release(&length);
  if (!data) return 0;
  buffer->length = length;
  // Ownership passes to the host, which releases the block with UzpFreeMemBuffer; that frees it
  // with std::free, which matches the malloc'd buffer.
  buffer->data = data.release();
  return 1;
}

uint32_t ContainerHead(int kind, const Unzip32Source* source, uint32_t index, char* buffer,
                       uint32_t size) {
  // No callbacks are taken, so failures here are silent and the result is 0. The whole member is
  // left uncapped, since only size bytes are ever wanted.
  if (!IsReadKind(kind) || buffer == nullptr || size == 0) return 0;
  OpenSource open;
  if (Open(source, &open) != UNZIP32_OK) return 0;
  HeadBuffer head(buffer, size);
  const zip::ZipStatus status = ExtractContainerMember(kind, open, index, UINT64_MAX, size, head);
  return status == zip::ZipStatus::kOk ? head.length() : 0;
}

}  // namespace kv::unzip32
