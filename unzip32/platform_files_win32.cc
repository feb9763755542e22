// Win32 files for the unzip library: ReadFile at an offset, attributes that
// reveal reparse points, CreateFileA for output.
#include <windows.h>

#include <algorithm>

#include "platform_files.h"

namespace kv::unzip32 {

const char kPathSeparator = '\\';

namespace {

// Joins two 32-bit halves: high 1 and low 5 give 4294967301.
uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

std::unique_ptr<ArchiveFile> ArchiveFile::Open(const char* path) {
  platform::UniqueHandle handle(
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return nullptr;
  std::unique_ptr<ArchiveFile> file(new ArchiveFile());
  file->handle_ = std::move(handle);
  BY_HANDLE_FILE_INFORMATION information{};
  // Folders are rejected; anything else that opens is read as a file.
  if (!::GetFileInformationByHandle(file->handle_.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  file->identity_.path = path;
  file->identity_.volume = information.dwVolumeSerialNumber;
  file->identity_.file_id = Join(information.nFileIndexHigh, information.nFileIndexLow);
  file->identity_.size = Join(information.nFileSizeHigh, information.nFileSizeLow);
  // FILETIME counts 100-nanosecond intervals. FILE_BASIC_INFO's ChangeTime uses the same units, so
  // the two fields compare alike.
  file->identity_.modified = static_cast<int64_t>(
      Join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
  // The change time, which no API sets, is only in FILE_BASIC_INFO.
  FILE_BASIC_INFO basic{};
  // When the change time cannot be read, the file is rejected, so no identity is built without it.
  if (!::GetFileInformationByHandleEx(file->handle_.get(), FileBasicInfo, &basic, sizeof(basic))) {
    return nullptr;
  }
  file->identity_.changed = basic.ChangeTime.QuadPart;
  return file;
}

bool ArchiveFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  // The check is written without offset + out.size(), which could wrap.
  if (offset > identity_.size || out.size() > identity_.size - offset) return false;
  size_t done = 0;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    OVERLAPPED position{};
    // On this handle, OVERLAPPED only carries the 64-bit read position, split into low and high
    // words.
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile takes a DWORD length, so reads go in chunks of at most 1 GiB (1 << 30 bytes).
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    // got == 0 means end of file, which fails the read like any other error.
    if (!::ReadFile(handle_.get(), out.data() + done, wanted, &got, &position) || got == 0) {
      return false;
    }
    done += got;
  }
  return true;
}

// The reparse bit is tested before the folder bit, so a junction or a link to a folder is kOther.
// Errors other than file-not-found or path-not-found are kOther too.
PathKind InspectPath(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kMissing
                                                                          : PathKind::kOther;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  return PathKind::kFile;
}

// CreateDirectoryA fails when anything already exists at path.
bool MakeFolder(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path) {
  // CREATE_ALWAYS creates the file or truncates an existing one. A share mode of 0 keeps others
  // out while it is written. FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point itself rather than
  // its target.
  platform::UniqueHandle handle(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return nullptr;
  std::unique_ptr<OutputFile> file(new OutputFile());
  file->handle_ = std::move(handle);
  return file;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a DWORD length, so writes go in chunks of at most 1 GiB. A partial write
    // continues from where it stopped, and a zero write fails.
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle_.get(), bytes.data() + done, wanted, &put, nullptr) || put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace kv::unzip32
