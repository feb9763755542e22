// Listing and extraction through the unzip library. Our own library lists
// with directory indices and extracts by index; any other one is driven
// through the classic interface by name, with the listing callback filling
// the list of the thread that listed.
#include "scan/archive_members.h"

#include <algorithm>
#include <utility>

namespace kv {
namespace {

// The list the classic listing callback fills. Per thread: walks on other
// threads list archives of their own at the same time.
thread_local std::vector<ArchiveMember>* t_listing = nullptr;

// Messages from the library are dropped.
int UNZIP32_CALL IgnoreMessage(char*, uint32_t) { return 0; }

// Every question about overwriting an existing file is answered with 1.
int UNZIP32_CALL ReplaceExisting(char*) { return 1; }

// Encrypted members are never guessed at: an empty password fails them.
int UNZIP32_CALL EmptyPassword(char* buffer, int size, const char*, const char*) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}

// Adds a member from the classic listing to the calling thread's list with index 0 and indexed
// false, so Extract later finds it by name and Head gives no result for it.
void UNZIP32_CALL CollectMember(uint32_t uncompressed_size, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, uint32_t, uint32_t, char, const char* name, const char*,
                                uint32_t, char) {
  // Outside a ListingTarget there is no list to fill, and the member is dropped.
  if (t_listing == nullptr || name == nullptr) return;
  t_listing->push_back(ArchiveMember{name, uncompressed_size, 0, false});
}

// context is the members vector handed to the listing call; the name is copied by its given
// length, not up to a terminator.
void UNZIP32_CALL CollectIndexedMember(void* context, uint32_t index, uint32_t uncompressed_size,
                                       const char* name, uint32_t name_length) {
  auto* members = static_cast<std::vector<ArchiveMember>*>(context);
  members->push_back(ArchiveMember{std::string(name, name_length), uncompressed_size, index, true});
}

// Extract and Head clear sendMember from this set, so members are collected only while listing.
Unzip32Callbacks Callbacks() {
  Unzip32Callbacks callbacks{};
  callbacks.print = &IgnoreMessage;
  callbacks.replace = &ReplaceExisting;
  callbacks.password = &EmptyPassword;
  callbacks.sendMember = &CollectMember;
  return callbacks;
}

// Sets the thread's listing target for one classic listing.
class ListingTarget {
 public:
  // The previous target is kept and put back by the destructor, so a listing nested inside another
  // on the same thread leaves the outer list in place afterwards.
  explicit ListingTarget(std::vector<ArchiveMember>* members) : previous_(t_listing) {
    t_listing = members;
  }
  ~ListingTarget() { t_listing = previous_; }
  ListingTarget(const ListingTarget&) = delete;
  ListingTarget& operator=(const ListingTarget&) = delete;

 private:
  std::vector<ArchiveMember>* previous_;
};

}  // namespace

// The source is left with an empty buffer, so its destructor frees nothing a second time.
MemberBytes::MemberBytes(MemberBytes&& other) noexcept
    : buffer_(std::exchange(other.buffer_, Unzip32Buffer{0, nullptr})), free_(other.free_) {}

MemberBytes& MemberBytes::operator=(MemberBytes&& other) noexcept {
  if (this != &other) {
    // The buffer held before is freed first, with this object's own free function.
    Release();
    buffer_ = std::exchange(other.buffer_, Unzip32Buffer{0, nullptr});
    free_ = other.free_;
  }
  return *this;
}

MemberBytes::~MemberBytes() { Release(); }

void MemberBytes::Release() {
  // Without a free function the buffer is only forgotten, not freed.
  if (buffer_.data != nullptr && free_ != nullptr) free_(&buffer_);
  buffer_ = Unzip32Buffer{0, nullptr};
}

namespace {

// A path takes precedence; the in-memory bytes are passed only when there is no path.
Unzip32Source SourceOf(const ArchiveSource& source) {
  Unzip32Source out{};
  out.path = source.path;
  if (source.path == nullptr && source.bytes != nullptr) {
    out.data = source.bytes->data();
    out.length = static_cast<uint32_t>(source.bytes->size());
  }
  out.name = source.name;
  return out;
}

}  // namespace

// members is emptied first, so on any false return it holds nothing.
bool ArchiveReader::List(const ArchiveSource& source, std::vector<ArchiveMember>* members) const {
  members->clear();
  if (!unzip_.ready) return false;
  if (source.kind != UNZIP32_KIND_ZIP) {
    if (!unzip_.reads_containers()) return false;
    const Unzip32Source bytes = SourceOf(source);
    const int result = unzip_.container_list(source.kind, &bytes, &CollectIndexedMember, members);
    // A tar archive that breaks off keeps the members listed before.
    if (result != UNZIP32_OK && !(result == UNZIP32_DAMAGED && source.kind == UNZIP32_KIND_TAR)) {
      members->clear();
    }
    // A container that lists no members counts as failure even when the library reported success.
    return !members->empty();
  }
  const char* archive_path = source.path;
  // Zip archives are listed only from a file on disk.
  if (archive_path == nullptr) return false;
  int result = 0;
  // The indexed listing is preferred; the classic one runs only when the library lacks it.
  if (unzip_.list_indexed != nullptr) {
    result = unzip_.list_indexed(archive_path, &CollectIndexedMember, members);
  } else {
    // The classic options take a writable char pointer, so the path is copied into a string of its
    // own.
    std::string path = archive_path;
    Unzip32Options options{};
    options.extractOnlyNewer = 1;
    options.verboseListing = 1;
    options.caseInsensitive = 1;
    options.privilegeMode = 2;
    options.archivePath = path.data();
    Unzip32Callbacks callbacks = Callbacks();
    // While target lives, CollectMember fills members; the thread's previous target returns when
    // the listing call is over.
    const ListingTarget target(members);
    result = unzip_.single_entry_unzip(0, nullptr, 0, nullptr, &options, &callbacks);
  }
  if (result != UNZIP32_OK) members->clear();
  return result == UNZIP32_OK;
}

// Fills bytes with the member's whole content in a buffer owned by the library; bytes is emptied
// first, so on false it holds nothing.
bool ArchiveReader::Extract(const ArchiveSource& source, const ArchiveMember& member,
                            MemberBytes* bytes) const {
  *bytes = MemberBytes();
  const char* archive_path = source.path;
  if (!unzip_.ready || (archive_path == nullptr && source.kind == UNZIP32_KIND_ZIP)) return false;
  Unzip32Callbacks callbacks = Callbacks();
  callbacks.sendMember = nullptr;
  Unzip32Buffer buffer{0, nullptr};
  int extracted = 0;
  if (source.kind != UNZIP32_KIND_ZIP) {
    if (!unzip_.reads_containers()) return false;
    const Unzip32Source container = SourceOf(source);
    extracted =
        unzip_.container_to_memory(source.kind, &container, member.index, &callbacks, &buffer);
  } else if (member.indexed && unzip_.unzip_to_memory_by_index != nullptr) {
    extracted = unzip_.unzip_to_memory_by_index(archive_path, member.index, &callbacks, &buffer);
  } else {
    std::string path = archive_path;
    std::string name = member.name;
    extracted = unzip_.unzip_to_memory(path.data(), name.data(), &callbacks, &buffer);
  }
  // The buffer is handed to bytes before the result is checked, so a buffer filled by a failed
  // extraction is still freed by the reset below.
  bytes->buffer_ = buffer;
  bytes->free_ = unzip_.free_memory_buffer;
  if (extracted == 0) *bytes = MemberBytes();
  return extracted != 0;
}

std::optional<uint32_t> ArchiveReader::Head(const ArchiveSource& source,
                                            const ArchiveMember& member, char* out,
                                            uint32_t size) const {
  if (!unzip_.ready) return std::nullopt;
  if (source.kind != UNZIP32_KIND_ZIP) {
    if (!unzip_.reads_containers()) return std::nullopt;
    const Unzip32Source container = SourceOf(source);
    // The count is clamped to size, so a caller never reads past out even if the library reports
    // more.
    return std::min(unzip_.container_head(source.kind, &container, member.index, out, size), size);
  }
  // Members listed by name cannot be read here.
  if (unzip_.head_by_index == nullptr || !member.indexed || source.path == nullptr) {
    return std::nullopt;
  }
  Unzip32Callbacks callbacks = Callbacks();
  callbacks.sendMember = nullptr;
  return std::min(unzip_.head_by_index(source.path, member.index, &callbacks, out, size), size);
}

int ArchiveReader::KindOf(const char* head, uint32_t length) const {
  if (unzip_.reads_containers()) return unzip_.container_kind(head, length);
  // Without container support only the two-byte PK signature is checked; fewer than two bytes give
  // UNZIP32_KIND_NONE.
  return length >= 2 && head[0] == 'P' && head[1] == 'K' ? UNZIP32_KIND_ZIP : UNZIP32_KIND_NONE;
}

}  // namespace kv
