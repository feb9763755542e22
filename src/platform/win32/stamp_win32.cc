// Win32 stamp store: bits 32 to 47 of the file's creation time.
#include <windows.h>

#include <utility>

#include "platform/stamp.h"

namespace kv::platform {

std::optional<UpdatableFile> UpdatableFile::Open(const char* path) {
  if (path == nullptr) return std::nullopt;
  // Both access rights are needed because the stamp is written with SetFileTime through this
  // handle; other handles may read and write, but without delete sharing none may delete or rename
  // the file meanwhile.
  UniqueHandle file(::CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
  if (!file) return std::nullopt;
  return UpdatableFile(std::move(file));
}

std::optional<uint16_t> UpdatableFile::ReadStamp() const {
  FILETIME created{}, accessed{}, written{};
  if (!::GetFileTime(handle_.get(), &created, &accessed, &written)) {
    return std::nullopt;
  }
  // The stamp is the low 16 bits of the creation time's high word; one step of it is 2^32 ticks,
  // about 429 seconds.
  return static_cast<uint16_t>(created.dwHighDateTime & 0xFFFFu);
}

bool UpdatableFile::WriteStamp(uint16_t stamp) {
  FILETIME created{}, accessed{}, written{};
  if (!::GetFileTime(handle_.get(), &created, &accessed, &written)) return false;
  // Only those 16 bits change; bits 48 and up keep their value.
  created.dwHighDateTime = (created.dwHighDateTime & 0xFFFF0000u) | stamp;
  if (!::SetFileTime(handle_.get(), &created, &accessed, &written)) return false;
  // Some file systems (and wine) accept the call and keep the old time.
  return ReadStamp() == stamp;
}

bool UpdatableFile::Truncate() {
  // Moves to the start and cuts the file there, leaving it empty.
  return ::SetFilePointer(handle_.get(), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::SetEndOfFile(handle_.get()) != 0;
}

// Renaming a replacement file over the target gives it the target's creation time, so a stamp
// written before the rename is lost.
bool StampSurvivesRename() { return false; }

}  // namespace kv::platform
