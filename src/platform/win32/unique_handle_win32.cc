// Closing a Win32 handle for UniqueHandle.
#include <windows.h>

#include "platform/unique_handle.h"

namespace kv::platform {

static_assert(sizeof(HANDLE) == sizeof(HandleTraits::Value));

bool HandleTraits::Close(void* handle) noexcept { return ::CloseHandle(handle) != 0; }

}  // namespace kv::platform
