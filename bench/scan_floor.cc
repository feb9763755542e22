// The floor of a folder scan: a walker that makes only the system calls no
// scanner can avoid, the reference that bench/scan-bench times kvscan
// against. Each folder is listed with one fstatat per entry (the size and
// the kind of every entry), each regular file is opened and its first two
// bytes read (the ZIP test); in full mode the one read takes the whole head
// the fingerprint hashes (2,047 bytes) instead. Links are not followed.
//
// With a thread count above 1, that many threads take folders from a queue
// and do the same work side by side, in no particular order: the floor of a
// scan that keeps several requests in flight (a cold disk serves them
// together).
//
// Usage: scan_floor size|full PATH [THREADS]
// Prints the number of files opened and the bytes read, so that a run can be
// checked against the scanner's own count.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kZipTestLength = 2;
constexpr size_t kHeadLength = 2047;

struct Totals {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void ReadHead(int folder, const char* name, size_t length, Totals* totals) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ++totals->files;
  if (length > 0) {
    char head[kHeadLength];
    const ssize_t got = ::read(fd, head, length);
    if (got > 0) totals->bytes += static_cast<uint64_t>(got);
  }
  ::close(fd);
}

// Walks the folder open at `fd` (taken over), depth first, keeping one open
// listing per level as a scanner must.
void WalkFolder(int fd, bool full, Totals* totals) {
  std::vector<DIR*> levels;
  if (DIR* dir = ::fdopendir(fd)) {
    levels.push_back(dir);
  } else {
    ::close(fd);
  }
  while (!levels.empty()) {
    DIR* dir = levels.back();
    const dirent* found = ::readdir(dir);
    if (found == nullptr) {
      ::closedir(dir);
      levels.pop_back();
      continue;
    }
    if (IsDotOrDotDot(found->d_name)) continue;
    const int folder = ::dirfd(dir);
    struct stat info {};
    if (::fstatat(folder, found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const int child =
          ::openat(folder, found->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      if (DIR* listing = ::fdopendir(child)) {
        levels.push_back(listing);
      } else {
        ::close(child);
      }
    } else if (S_ISREG(info.st_mode)) {
      const auto size = static_cast<uint64_t>(info.st_size);
      const size_t wanted = full ? kHeadLength : kZipTestLength;
      ReadHead(folder, found->d_name, size < wanted ? static_cast<size_t>(size) : wanted, totals);
    }
  }
}

// Folders waiting to be listed, shared by the threads of a parallel walk.
class FolderQueue {
 public:
  explicit FolderQueue(std::string root) { waiting_.push_back(std::move(root)); }

  // The next folder, or false once every folder is done.
  bool Take(std::string* folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !waiting_.empty() || busy_ == 0; });
    if (waiting_.empty()) return false;
    *folder = std::move(waiting_.front());
    waiting_.pop_front();
    ++busy_;
    return true;
  }
  void Add(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(folder));
    ready_.notify_one();
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> waiting_;
  int busy_ = 0;
};

// Lists one folder: its files' heads read, its subfolders queued.
void ListFolder(const std::string& path, bool full, FolderQueue* queue, Totals* totals) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  const int folder = ::dirfd(dir);
  while (const dirent* found = ::readdir(dir)) {
    if (IsDotOrDotDot(found->d_name)) continue;
    struct stat info {};
    if (::fstatat(folder, found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      queue->Add(path + "/" + found->d_name);
    } else if (S_ISREG(info.st_mode)) {
      const auto size = static_cast<uint64_t>(info.st_size);
      const size_t wanted = full ? kHeadLength : kZipTestLength;
      ReadHead(folder, found->d_name, size < wanted ? static_cast<size_t>(size) : wanted, totals);
    }
  }
  ::closedir(dir);
}

Totals WalkInParallel(const char* root, bool full, int threads) {
  FolderQueue queue(root);
  std::vector<Totals> totals(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&queue, full, mine = &totals[static_cast<size_t>(i)]] {
      std::string folder;
      while (queue.Take(&folder)) {
        ListFolder(folder, full, &queue, mine);
        queue.Done();
      }
    });
  }
  Totals sum;
  for (size_t i = 0; i < workers.size(); ++i) {
    workers[i].join();
    sum.files += totals[i].files;
    sum.bytes += totals[i].bytes;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) ||
      (std::strcmp(argv[1], "size") != 0 && std::strcmp(argv[1], "full") != 0)) {
    std::fprintf(stderr, "usage: %s size|full PATH [THREADS]\n", argv[0]);
    return 2;
  }
  const int threads = argc == 4 ? std::atoi(argv[3]) : 1;
  if (threads < 1 || threads > 256) {
    std::fprintf(stderr, "%s: THREADS must be 1 to 256\n", argv[0]);
    return 2;
  }
  const bool full = std::strcmp(argv[1], "full") == 0;
  const int root = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[2]);
    return 2;
  }
  Totals totals;
  if (threads == 1) {
    WalkFolder(root, full, &totals);
  } else {
    ::close(root);
    totals = WalkInParallel(argv[2], full, threads);
  }
  std::printf("%llu files, %llu bytes read\n", static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.bytes));
  return 0;
}
