// The one owner of an operating-system handle: a Win32 HANDLE
// (UniqueHandle) or a POSIX descriptor (UniqueFd), closed when its owner
// goes, moved but never copied. Every platform file that keeps a handle
// beyond one statement holds it in this type, so that no early return, no
// allocation that throws and no move can leave it open.
//
// No operating-system header is included here: the close itself is defined
// in unique_handle_win32.cc or unique_handle_posix.cc. The unzip library
// compiles the same header and close function into itself, so that it
// shares the type without linking the engine.
#pragma once

#include <cstdint>
#include <utility>

namespace kv::platform {

// `Traits` gives the raw type (Value), the value that means "no handle"
// (Invalid), which values hold a handle (IsValid) and how one is closed
// (Close, true when the system reported no error).
template <typename Traits>
class UniqueResource {
 public:
  using Value = typename Traits::Value;

  UniqueResource() noexcept = default;
  explicit UniqueResource(Value value) noexcept : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  Value get() const noexcept { return value_; }
  bool valid() const noexcept { return Traits::IsValid(value_); }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the handle up without closing it.
  Value Release() noexcept { return std::exchange(value_, Traits::Invalid()); }
  // Closes the handle held, if any, and holds `value` instead.
  void Reset(Value value = Traits::Invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }
  // Closes the handle now, for the callers that must know whether the close
  // succeeded (a written file's last bytes can fail there). True when there
  // was nothing to close.
  bool Close() noexcept {
    const Value old = Release();
    return !Traits::IsValid(old) || Traits::Close(old);
  }

 private:
  Value value_ = Traits::Invalid();
};

#if defined(_WIN32)
// A HANDLE, spelled without <windows.h>. Both null (what OpenProcess and
// CreateEvent return on failure) and INVALID_HANDLE_VALUE (CreateFile,
// CreateToolhelp32Snapshot) mean "no handle".
struct HandleTraits {
  using Value = void*;
  static Value Invalid() noexcept { return reinterpret_cast<void*>(intptr_t{-1}); }
  static bool IsValid(Value value) noexcept { return value != nullptr && value != Invalid(); }
  static bool Close(Value value) noexcept;  // CloseHandle
};
using UniqueHandle = UniqueResource<HandleTraits>;
// The handle an open file is held by, in the headers shared by both platforms.
using UniqueFileHandle = UniqueHandle;
#else
struct FdTraits {
  using Value = int;
  static Value Invalid() noexcept { return -1; }
  static bool IsValid(Value value) noexcept { return value >= 0; }
  static bool Close(Value value) noexcept;  // close(2)
};
using UniqueFd = UniqueResource<FdTraits>;
using UniqueFileHandle = UniqueFd;
#endif

}  // namespace kv::platform
