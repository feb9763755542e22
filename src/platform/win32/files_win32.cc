// Win32 file access: CreateFileA with read and write sharing.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/files.h"

namespace kv::platform {
namespace {

// FAT keeps write times to two seconds; NTFS updates them lazily. Three
// seconds, in the 100-nanosecond ticks of FILETIME.
constexpr uint64_t kUnsettledTicks = 30'000'000u;

}  // namespace

// Opens an existing file for reading only; error, when given, is reset first and then tells a
// system error code apart from a path that is not a regular file.
std::optional<InputFile> InputFile::Open(const char* path, Sharing sharing, OpenError* error) {
  OpenError ignored;
  // With no error report from the caller, the report goes to a local, so every later step can set
  // fields without a null test.
  if (error == nullptr) error = &ignored;
  *error = OpenError{};
  if (path == nullptr) {
    error->system_error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  // kReadWrite lets other handles write while this one reads; otherwise writers are refused for as
  // long as this handle stays open.
  const DWORD share =
      sharing == Sharing::kReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  UniqueHandle file(::CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error->system_error = ::GetLastError();
    // A folder opens as no file at all: it is not a regular file.
    if (error->system_error == ERROR_ACCESS_DENIED) {
      // CreateFileA cannot open a folder this way and fails with access denied; only when the
      // attributes show a folder is that denial replaced by the not-regular report, so a real
      // permission failure keeps its code.
      const DWORD attributes = ::GetFileAttributesA(path);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = OpenError{true, 0};
      }
    }
    return std::nullopt;
  }
  // Pipes, consoles and devices open successfully but are refused here, since GetFileType reports
  // them as other than disk files.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    error->not_regular = true;
    return std::nullopt;
  }
  return InputFile(std::move(file));
}

std::optional<uint64_t> InputFile::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_.get(), &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

// Reads until length bytes are in or the file ends, with each call capped at 0x40000000 bytes
// because ReadFile takes a DWORD count: 3 GiB is read as three 1 GiB calls. A failing read records
// its code in read_error_ and still returns the bytes already read.
size_t InputFile::ReadUpTo(void* buffer, size_t length) {
  size_t total = 0;
  auto* next = static_cast<char*>(buffer);
  while (total < length) {
    const size_t left = length - total;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), next + total, chunk, &got, nullptr)) {
      read_error_ = ::GetLastError();
      break;
    }
    // Success with zero bytes means end of file; without this break the loop would spin forever.
    if (got == 0) break;
    total += got;
  }
  return total;
}

// A short file and a read error both give false; the bytes read so far stay in buffer.
bool InputFile::ReadExactly(void* buffer, size_t length) {
  return ReadUpTo(buffer, length) == length;
}

// Meaningful only straight after the failing call, before another API call replaces the thread's
// last error.
uint32_t LastSystemError() { return static_cast<uint32_t>(::GetLastError()); }

// Returns the low 32 bits of the size and puts the high ones in high; a null or unopenable path
// also gives 0xFFFFFFFF.
uint32_t GetFileSizeByName(const char* path, uint32_t* high) {
  if (path == nullptr) return 0xFFFFFFFFu;
  // No access rights at all: only the attributes are wanted.
  const UniqueHandle file(::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0xFFFFFFFFu;
  DWORD size_high = 0;
  const DWORD size_low = ::GetFileSize(file.get(), &size_high);
  if (high != nullptr) *high = size_high;
  return size_low;
}

std::optional<FileVersion> QueryFileVersion(const char* path) {
  if (path == nullptr) return std::nullopt;
  // Backup semantics let folders open too; every sharing mode is allowed so that no other user of
  // the file is blocked.
  const UniqueHandle file(
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  auto join = [](DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; };
  auto ticks = [&join](const FILETIME& time) {
    return join(time.dwHighDateTime, time.dwLowDateTime);
  };
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  FileVersion version;
  version.volume = info.dwVolumeSerialNumber;
  version.file = join(info.nFileIndexHigh, info.nFileIndexLow);
  version.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  version.modified = ticks(info.ftLastWriteTime);
  version.changed = ticks(info.ftCreationTime);
  // Settled once now is more than three seconds past the later of write and creation time: a file
  // written at tick T stays unsettled until after T + 30,000,000.
  version.settled = ticks(now) > std::max(version.modified, version.changed) + kUnsettledTicks;
  return version;
}

bool WriteNewFile(const char* path, const void* data, size_t size) {
  if (path == nullptr) return false;
  // CREATE_NEW fails when the path exists, so an existing file is never written over nor deleted
  // below.
  UniqueHandle file(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (!file) return false;
  const auto* next = static_cast<const char*>(data);
  size_t written = 0;
  while (written < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - written, 1u << 30));
    DWORD put = 0;
    // A write that succeeds with zero bytes ends the loop instead of repeating forever.
    if (!::WriteFile(file.get(), next + written, chunk, &put, nullptr) || put == 0) break;
    written += put;
  }
  // The handle is closed before the size test, so a failing close also counts as incomplete and
  // removes the file.
  const bool complete = file.Close() && written == size;
  if (!complete) ::DeleteFileA(path);
  return complete;
}

}  // namespace kv::platform
