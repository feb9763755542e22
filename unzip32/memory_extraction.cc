// Extracting one member into a buffer the host releases with
// UzpFreeMemBuffer.
#include <cstdlib>

#include "call_context.h"
#include "growing_buffer.h"
#include "operations.h"

namespace kv::unzip32 {
namespace {

// An index, when present, wins over any name and must be below the member count. A name is looked
// up exactly first, then ignoring ASCII case. Neither set yields nothing.
std::optional<uint32_t> FindChoice(const zip::Directory& directory, const MemberChoice& choice) {
  if (choice.index) {
    if (*choice.index < directory.size()) return choice.index;
    return std::nullopt;
  }
  if (choice.name == nullptr) return std::nullopt;
  return directory.Find(choice.name, true);
}

}  // namespace

int ExtractToMemory(const char* archive_path, const MemberChoice& choice,
                    Unzip32Callbacks* callbacks, Unzip32Buffer* buffer) {
  // The buffer is emptied first, so every failure return leaves the host with a null, zero-length
  // buffer.
  if (buffer == nullptr) return 0;
  buffer->length = 0;
  buffer->data = nullptr;
  OpenArchive archive;
  if (Open(archive_path, callbacks, &archive) != UNZIP32_OK) return 0;
  const zip::Directory& directory = *archive.directory;
  const std::optional<uint32_t> index = FindChoice(directory, choice);
  if (!index) {
    Say(callbacks, "no such member in " + Quoted(archive_path));
    return 0;
  }
  // Passed by pointer so that ExtractMember can draw the call's inflation allowance down as it
  // inflates.
  uint64_t budget = CallLimits().max_inflated_bytes;
  zip::ExtractRequest request;
  request.max_declared_size = MaxMemberSize().load();
  request.inflate_budget = &budget;
  request.password = PasswordFrom(callbacks);
  // The buffer's bound comes from the directory's limit for this member, so growth stops there
  // even if the member inflates to more.
  GrowingBuffer bytes(zip::OutputLimit(directory, *index));
  const zip::ZipStatus status =
      zip::ExtractMember(*archive.file, directory, *index, request, bytes);
  if (status != zip::ZipStatus::kOk) {
    Say(callbacks, Quoted(directory.name(*index)) + ": " + zip::Describe(status));
    return 0;
  }
  uint32_t length = 0;
  MallocBytes data = bytes.Release(&length);
  // data is null only when Release's 1-byte malloc for an empty member fails.
  if (!data) return 0;
  buffer->length = length;
  buffer->data = data.release();
  return 1;
}

// A null buffer is ignored, and std::free accepts a null data pointer. Resetting the fields makes
// a second call on the same buffer harmless.
void FreeBuffer(Unzip32Buffer* buffer) {
  if (buffer == nullptr) return;
  std::free(buffer->data);
  buffer->data = nullptr;
  buffer->length = 0;
}

}  // namespace kv::unzip32
