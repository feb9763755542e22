// POSIX files for the unzip library: pread on a descriptor, lstat, open
// with O_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform_files.h"

namespace kv::unzip32 {

const char kPathSeparator = '/';

// The status is taken with fstat on the open descriptor rather than by path, so the identity
// describes the file actually opened. A non-regular file returns null, and the descriptor is
// closed as the object goes.
std::unique_ptr<ArchiveFile> ArchiveFile::Open(const char* path) {
  platform::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return nullptr;
  std::unique_ptr<ArchiveFile> file(new ArchiveFile());
  file->handle_ = std::move(fd);
  struct stat status {};
  if (::fstat(file->handle_.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  file->identity_.path = path;
  file->identity_.volume = static_cast<uint64_t>(status.st_dev);
  file->identity_.file_id = static_cast<uint64_t>(status.st_ino);
  file->identity_.size = static_cast<uint64_t>(status.st_size);
  // Seconds and nanoseconds are joined into nanoseconds: 3 s and 500 ns become 3000000500. The
  // change time below is built the same way.
  file->identity_.modified =
      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  file->identity_.changed =
      static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  return file;
}

bool ArchiveFile::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  // The check is written without offset + out.size(), which could wrap. With a size of 100, offset
  // 90 and 20 bytes wanted, 20 > 10, so the read fails.
  if (offset > identity_.size || out.size() > identity_.size - offset) return false;
  size_t done = 0;
  while (done < out.size()) {
    // pread takes its own offset and leaves the descriptor's file position alone. A signal
    // interruption (EINTR) is retried; end of file (0) or any other error fails the read.
    const ssize_t got = ::pread(handle_.get(), out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

PathKind InspectPath(const std::string& path) {
  struct stat status {};
  // lstat does not follow a link, so a symbolic link is kOther. Any error other than ENOENT, such
  // as a denied search, is kOther as well.
  if (::lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  }
  if (S_ISDIR(status.st_mode)) return PathKind::kFolder;
  if (S_ISREG(status.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

// 0777 is reduced by the process umask. mkdir fails when anything already exists at path.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path) {
  platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return nullptr;
  std::unique_ptr<OutputFile> file(new OutputFile());
  file->handle_ = std::move(fd);
  return file;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  // write may store only part of the bytes, so the loop continues from where it stopped. EINTR is
  // retried; a zero or failed write ends it.
  while (done < bytes.size()) {
    const ssize_t put = ::write(handle_.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace kv::unzip32
