// The exported functions: argument checks and a guard that turns any
// exception (out of memory, in practice) into a failure result, over the
// operations in operations.h.
#include <new>

#include "call_context.h"
#include "containers.h"
#include "operations.h"
#include "unzip32.h"

namespace {

// The fallback's type fixes Result, so the uint32_t exports pass 0u; with a plain 0, Result would
// be int and the body's uint32_t result would be converted to int. Any exception, of any type,
// yields on_exception, which keeps every export noexcept across the C boundary.
template <typename Result, typename Body>
Result Guarded(Result on_exception, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return on_exception;
  }
}

}  // namespace

extern "C" {

// Keeps no state and only checks that callbacks is non-null, returning 1 or 0.
UNZIP32_EXPORT int UNZIP32_CALL Wiz_Init(void*, Unzip32Callbacks* callbacks) {
  return callbacks != nullptr ? 1 : 0;
}

// Likewise, only checks that options is non-null.
UNZIP32_EXPORT int UNZIP32_CALL Wiz_SetOpts(void*, Unzip32Options* options) {
  return options != nullptr ? 1 : 0;
}

UNZIP32_EXPORT int UNZIP32_CALL Wiz_SingleEntryUnzip(int include_count, char** include_names,
                                                     int exclude_count, char** exclude_names,
                                                     Unzip32Options* options,
                                                     Unzip32Callbacks* callbacks) {
  // These checks run outside the guard, since they cannot throw. The archive path is required,
  // counts may not be negative, and include names are needed when include_count is positive.
  if (options == nullptr || options->archivePath == nullptr || include_count < 0 ||
      exclude_count < 0 || (include_count > 0 && include_names == nullptr)) {
    return UNZIP32_BAD_PARAMETERS;
  }
  return Guarded(UNZIP32_NO_MEMORY, [&] {
    // A verbose listing reports through the callbacks, so it needs them. Extraction receives
    // callbacks as given, possibly null.
    if (options->verboseListing != 0) {
      if (callbacks == nullptr) return UNZIP32_BAD_PARAMETERS;
      return kv::unzip32::ListMembers(*options, include_count, include_names, exclude_count,
                                      exclude_names, callbacks);
    }
    return kv::unzip32::ExtractToFolder(*options, include_count, include_names, exclude_count,
                                        exclude_names, callbacks);
  });
}

UNZIP32_EXPORT int UNZIP32_CALL Wiz_UnzipToMemory(char* archive_path, char* member_name,
                                                  Unzip32Callbacks* callbacks,
                                                  Unzip32Buffer* buffer) {
  // Only the name is set, so the member is looked up by name: exactly first, then ignoring ASCII
  // case.
  kv::unzip32::MemberChoice choice;
  choice.name = member_name;
  return Guarded(
      0, [&] { return kv::unzip32::ExtractToMemory(archive_path, choice, callbacks, buffer); });
}

UNZIP32_EXPORT void UNZIP32_CALL UzpFreeMemBuffer(Unzip32Buffer* buffer) {
  // Not guarded: FreeBuffer accepts a null buffer and only frees and resets its fields.
  kv::unzip32::FreeBuffer(buffer);
}

UNZIP32_EXPORT int UNZIP32_CALL kvUnzipListIndexed(const char* archive_path,
                                                   Unzip32IndexedMemberFn callback, void* context) {
  return Guarded(UNZIP32_NO_MEMORY,
                 [&] { return kv::unzip32::ListIndexed(archive_path, callback, context); });
}

UNZIP32_EXPORT int UNZIP32_CALL kvUnzipToMemoryByIndex(const char* archive_path, uint32_t index,
                                                       Unzip32Callbacks* callbacks,
                                                       Unzip32Buffer* buffer) {
  kv::unzip32::MemberChoice choice;
  // With an index set, the lookup uses the index alone and fails when it is out of range.
  choice.index = index;
  return Guarded(
      0, [&] { return kv::unzip32::ExtractToMemory(archive_path, choice, callbacks, buffer); });
}

UNZIP32_EXPORT uint32_t UNZIP32_CALL kvUnzipSetMaxMemberSize(uint32_t bytes) {
  // Returns the cap in force before the call. Passing 0 restores kDefaultMaxMemberSize instead of
  // setting a zero cap.
  return kv::unzip32::MaxMemberSize().exchange(bytes != 0 ? bytes
                                                          : kv::unzip32::kDefaultMaxMemberSize);
}

UNZIP32_EXPORT uint32_t UNZIP32_CALL kvUnzipHeadByIndex(const char* archive_path, uint32_t index,
                                                        Unzip32Callbacks* callbacks, char* buffer,
                                                        uint32_t size) {
  // 0u makes Result uint32_t, matching the byte count the export returns.
  return Guarded(0u, [&] {
    return kv::unzip32::ExtractZipHead(archive_path, index, callbacks, buffer, size);
  });
}

UNZIP32_EXPORT int UNZIP32_CALL kvContainerKind(const char* head, uint32_t length) {
  return kv::unzip32::ContainerKind(head, length);
}

UNZIP32_EXPORT int UNZIP32_CALL kvContainerList(int kind, const Unzip32Source* source,
                                                Unzip32IndexedMemberFn callback, void* context) {
  // Any exception, of any type, yields UNZIP32_NO_MEMORY, the same fallback as kvUnzipListIndexed.
  return Guarded(UNZIP32_NO_MEMORY,
                 [&] { return kv::unzip32::ListContainer(kind, source, callback, context); });
}

UNZIP32_EXPORT int UNZIP32_CALL kvContainerToMemory(int kind, const Unzip32Source* source,
                                                    uint32_t index, Unzip32Callbacks* callbacks,
                                                    Unzip32Buffer* buffer) {
  // The fallback 0 matches ContainerToMemory's failure result, as Wiz_UnzipToMemory's does.
  return Guarded(
      0, [&] { return kv::unzip32::ContainerToMemory(kind, source, index, callbacks, buffer); });
}

UNZIP32_EXPORT uint32_t UNZIP32_CALL kvContainerHead(int kind, const Unzip32Source* source,
                                                     uint32_t index, char* buffer, uint32_t size) {
  // 0u makes Result uint32_t, as in kvUnzipHeadByIndex; 0 here means no bytes copied.
  return Guarded(0u, [&] { return kv::unzip32::ContainerHead(kind, source, index, buffer, size); });
}

}  // extern "C"
