// POSIX file access: read-only, non-blocking open, regular files only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/files.h"
#include "platform/posix/open_regular_file.h"

namespace kv::platform {
namespace {

// File times tick with the kernel's clock, a few milliseconds apart; two
// seconds leave room for slower file systems too.
constexpr uint64_t kUnsettledNanoseconds = 2'000'000'000u;

}  // namespace

UniqueFd OpenRegularFileAt(int folder, const char* name, bool follow_link, uint64_t* size,
                           OpenError* error) {
  // With no caller slot for the error, the reason is written to a local instead, so the code below
  // never has to test for null.
  OpenError ignored;
  if (error == nullptr) error = &ignored;
  *error = OpenError{};
  // O_CLOEXEC keeps the descriptor out of programs started by exec, and without `follow_link`
  // O_NOFOLLOW makes the open fail when the last step is a link.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  UniqueFd fd(::openat(folder, name, flags));
  if (!fd) {
    error->system_error = static_cast<uint32_t>(errno);
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error->system_error = static_cast<uint32_t>(errno);
    // Returning an empty UniqueFd lets `fd` close as it leaves scope, so on failure the caller
    // never holds a descriptor.
    return UniqueFd();
  }
  if (!S_ISREG(info.st_mode)) {
    error->not_regular = true;
    return UniqueFd();
  }
  *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

std::optional<InputFile> InputFile::Open(const char* path, Sharing, OpenError* error) {
  if (path == nullptr) {
    if (error != nullptr) *error = OpenError{false, EINVAL};
    return std::nullopt;
  }
  uint64_t size = 0;
  UniqueFd fd = OpenRegularFileAt(AT_FDCWD, path, true, &size, error);
  if (!fd) return std::nullopt;
  return InputFile(std::move(fd), size);
}

std::optional<uint64_t> InputFile::Size() const {
  // A size recorded by the open is returned without a second fstat; otherwise the descriptor's
  // current size is asked for.
  if (opened_size_) return opened_size_;  // the open's own check found it
  struct stat info {};
  if (::fstat(handle_.get(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

// A short read is not the end: the loop keeps reading, retries EINTR, and stops at 0 (end of file)
// or an error, which is kept in read_error_. With 10 bytes left and `length` 16, it returns 10.
size_t InputFile::ReadUpTo(void* buffer, size_t length) {
  size_t total = 0;
  auto* next = static_cast<char*>(buffer);
  while (total < length) {
    const ssize_t got = ::read(handle_.get(), next + total, length - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = static_cast<uint32_t>(errno);
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

bool InputFile::ReadExactly(void* buffer, size_t length) {
  // A short file and a read error both give false; the buffer may still hold the bytes that were
  // read.
  return ReadUpTo(buffer, length) == length;
}

uint32_t LastSystemError() { return static_cast<uint32_t>(errno); }

uint32_t GetFileSizeByName(const char* path, uint32_t* high) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0 || S_ISDIR(info.st_mode)) {
    return 0xFFFFFFFFu;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  // The 64-bit size is split in two: 5 GiB (0x140000000) gives `*high` 1 and returns 0x40000000.
  if (high != nullptr) *high = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

std::optional<FileVersion> QueryFileVersion(const char* path) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return std::nullopt;
  auto nanoseconds = [](const struct timespec& time) {
    return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000u +
           static_cast<uint64_t>(time.tv_nsec);
  };
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t latest = std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
  FileVersion version;
  version.volume = static_cast<uint64_t>(info.st_dev);
  version.file = static_cast<uint64_t>(info.st_ino);
  version.size = static_cast<uint64_t>(info.st_size);
  version.modified = nanoseconds(info.st_mtim);
  version.changed = nanoseconds(info.st_ctim);
  // Settled only once the later of the two times is more than two seconds old: a change at 100.0 s
  // is unsettled at 101.5 s and settled at 102.1 s.
  version.settled = nanoseconds(now) > latest + kUnsettledNanoseconds;
  return version;
}

bool WriteNewFile(const char* path, const void* data, size_t size) {
  if (path == nullptr) return false;
  // O_EXCL refuses a file that already exists and O_NOFOLLOW a link at `path`; 0600 (less the
  // umask) gives access to the owner only.
  UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  const auto* next = static_cast<const char*>(data);
  size_t written = 0;
  while (written < size) {
    const ssize_t put = ::write(fd.get(), next + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes also ends the loop, so it cannot spin without progress.
    if (put <= 0) break;
    written += static_cast<size_t>(put);
  }
  // Close runs first and always, so its error counts too; an incomplete file is unlinked rather
  // than left half written.
  const bool complete = fd.Close() && written == size;
  if (!complete) ::unlink(path);
  return complete;
}

}  // namespace kv::platform
