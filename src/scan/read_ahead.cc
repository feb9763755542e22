// The read-ahead walk source. On a cold disk one request at a time is what
// makes a walk slow, not the work per file, so a pool of I/O threads keeps
// many requests in flight: it opens and lists the folders the walk will
// enter next and opens the files it will examine next and reads their
// heads. The walk's thread still takes every entry in the listing's order
// and decides everything; the pool only does I/O.
//
// The look-ahead is a second, speculative depth-first walk run on the walk's
// thread (under the pool's lock) a bounded number of entries in front of
// the walk. It examines each entry once: a folder's listing is issued, a
// file's open and head read issued when the walk would open it as things
// stand (masks, exclusions), nothing else. The walk re-decides at each entry;
// a read it no longer wants is dropped, one it wants that was not issued is
// done on its own thread. A folder the walk leaves early (a callback's 0) is
// dropped from the look-ahead with everything issued below it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/threads.h"
#include "scan/walk_source.h"

namespace kv {
namespace {

// Entries one listing task reads; a folder keeps at most two such chunks
// listed but not yet examined.
constexpr size_t kListingChunk = 32;
constexpr size_t kListedAheadPerFolder = 2 * kListingChunk;
// Subfolders opened (and their first entries listed) as soon as their
// parent's listing names them, before the look-ahead reaches them: on a cold
// disk folders are then listed side by side instead of one at a time.
constexpr size_t kEagerFolders = 32;
// How often a pool thread looks whether a paused scan was resumed.
constexpr auto kPausePoll = std::chrono::milliseconds(20);

struct FileRead {
  OpenedFile result;
  bool done = false;  // guarded by the source's lock
};

struct Folder;

struct Listed {
  std::string name;
  platform::EntryKind kind = platform::EntryKind::kOther;
  bool listed_as_link = false;
  std::shared_ptr<FileRead> read;  // issued when a file was examined
  std::shared_ptr<Folder> child;   // issued when a folder was examined, or eagerly
  bool eager = false;              // child opened before the look-ahead got here
};

struct Folder {
  explicit Folder(std::string folder_path) : path(std::move(folder_path)) {}
  const std::string path;
  // Set once by the opening task, then read by one listing task at a time
  // and by file opens (which use no listing state) on any thread.
  std::unique_ptr<platform::DirectoryListing> listing;
  // Guarded by the source's lock from here on.
  bool opened = false;
  uint32_t system_error = 0;   // of a folder that could not be listed
  uint32_t listing_error = 0;  // of a listing that ended part way
  bool listing_busy = false;   // a listing task is queued or running
  bool exhausted = false;
  bool abandoned = false;
  std::deque<Listed> entries;  // listed and not yet taken by the walk
  size_t examined = 0;         // entries at the front of `entries` examined
};

struct Task {
  enum class Kind { kOpenFolder, kList, kReadFile } kind;
  std::shared_ptr<Folder> folder;  // the folder opened, listed, or holding the file
  std::shared_ptr<Folder> parent;  // kOpenFolder: the folder it is opened in
  std::string name;
  std::string path;
  bool listed_as_link = false;
  std::shared_ptr<FileRead> read;
  HeadPlan plan;
};

class ReadAheadSource final : public WalkSource {
 public:
  ReadAheadSource(ReadAheadAdvisor& advisor, const ScanControl& control)
      : advisor_(advisor), control_(control) {}

  ~ReadAheadSource() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      folder_queue_.clear();  // pending work dropped: its handles close here
      file_queue_.clear();
    }
    work_ready_.notify_all();
    threads_.clear();  // waits for the tasks in flight
    current_ = Listed{};
    ahead_.clear();
    levels_.clear();
  }

  bool StartThreads(int count) {
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<platform::WorkerThread> thread =
          platform::WorkerThread::Start([this] { Work(); });
      if (!thread) break;
      threads_.push_back(std::move(thread));
    }
    return !threads_.empty();
  }

  bool EnterRoot(const char* path, uint32_t* system_error) override {
    auto root = std::make_shared<Folder>(path);
    std::unique_lock<std::mutex> lock(mutex_);
    Issue(Task{Task::Kind::kOpenFolder, root, nullptr, {}, path, false, nullptr, {}});
    ahead_.push_back(root);
    return Enter(root, lock, system_error);
  }

  bool EnterFolder(const char*, uint32_t* system_error) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The entry was examined before the walk took it: its listing is issued.
    return Enter(current_.child, lock, system_error);
  }

  bool InFolder() const override { return !levels_.empty(); }

  bool Next(WalkEntry* entry) override {
    std::unique_lock<std::mutex> lock(mutex_);
    current_ = Listed{};  // a read the walk did not take is dropped here
    Folder& folder = *levels_.back();
    for (;;) {
      Advance();
      if (!folder.entries.empty()) {
        // The look-ahead stands at this entry when it has not examined it.
        if (folder.examined == 0) Examine(levels_.back(), folder.entries.front());
        current_ = std::move(folder.entries.front());
        folder.entries.pop_front();
        --folder.examined;
        --examined_ahead_;
        Advance();
        entry->name = current_.name.c_str();
        entry->kind = current_.kind;
        return true;
      }
      if (folder.exhausted) {
        listing_error_ = folder.listing_error;
        Abandon(levels_.back());
        levels_.pop_back();
        return false;
      }
      if (!folder.listing_busy) IssueListing(levels_.back());
      WaitForWorkers(lock, [&] { return !folder.entries.empty() || folder.exhausted; });
    }
  }

  void LeaveFolder() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Abandon(levels_.back());
    levels_.pop_back();
  }

  uint32_t ListingError() const override { return listing_error_; }

  void OpenFile(const char* path, const HeadPlan&, OpenedFile* opened) override {
    if (current_.read) {
      std::unique_lock<std::mutex> lock(mutex_);
      WaitForWorkers(lock, [this] { return current_.read->done; });
      *opened = std::move(current_.read->result);
      if (opened->file) return;
      // A failure ahead of time may not be one now (a file created since, or
      // a handle limit reached by reading ahead): the walk's own try counts.
      *opened = OpenedFile{};
    }
    // Not read ahead (the walk's decision changed since it was examined),
    // or not opened then: opened here, its head read on demand as the
    // sequential walk does.
    platform::OpenError error;
    opened->file = levels_.back()->listing->OpenListedFile(
        current_.name.c_str(), path, current_.listed_as_link, platform::Sharing::kReadOnly, &error);
    if (!opened->file) {
      opened->system_error = error.system_error;
      opened->not_regular = error.not_regular;
      return;
    }
    opened->size = opened->file->Size();
  }

 private:
  // Waits for `folder`'s listing and makes it the innermost level.
  bool Enter(const std::shared_ptr<Folder>& folder, std::unique_lock<std::mutex>& lock,
             uint32_t* system_error) {
    WaitForWorkers(lock, [&] { return folder->opened; });
    if (!folder->listing) {
      *system_error = folder->system_error;
      Abandon(folder);
      return false;
    }
    levels_.push_back(folder);
    return true;
  }

  // The look-ahead: examines entries in walk order while the window has
  // room and the listings are there. Runs on the walk's thread, locked.
  void Advance() {
    while (!ahead_.empty() && examined_ahead_ < kReadAheadWindow) {
      const std::shared_ptr<Folder> folder = ahead_.back();
      if (!folder->opened) return;  // its listing comes first
      if (folder->examined < folder->entries.size()) {
        Examine(folder, folder->entries[folder->examined]);
        continue;
      }
      if (!folder->listing || folder->exhausted) {
        ahead_.pop_back();
        continue;
      }
      if (!folder->listing_busy) IssueListing(folder);
      return;
    }
  }

  void Examine(const std::shared_ptr<Folder>& folder, Listed& entry) {
    ++folder->examined;
    ++examined_ahead_;
    switch (entry.kind) {
      case platform::EntryKind::kFolder: {
        if (entry.eager) {
          entry.eager = false;
          --eager_folders_;
        } else {
          OpenChild(folder, entry);
        }
        ahead_.push_back(entry.child);  // its entries come next in walk order
        break;
      }
      case platform::EntryKind::kFile: {
        std::string path = ComposePath(folder->path, entry.name.c_str());
        if (!advisor_.WouldOpen(entry.name.c_str(), path.c_str())) break;
        entry.read = std::make_shared<FileRead>();
        Issue(Task{Task::Kind::kReadFile, folder, nullptr, entry.name, std::move(path),
                   entry.listed_as_link, entry.read, advisor_.Plan()});
        break;
      }
      case platform::EntryKind::kLinkedFolder:
      case platform::EntryKind::kOther:
        break;  // never opened
    }
  }

  void OpenChild(const std::shared_ptr<Folder>& folder, Listed& entry) {
    std::string path = ComposePath(folder->path, entry.name.c_str());
    entry.child = std::make_shared<Folder>(path);
    Issue(Task{Task::Kind::kOpenFolder,
               entry.child,
               folder,
               entry.name,
               std::move(path),
               false,
               nullptr,
               {}});
  }

  // Drops `folder` and everything examined below it: the look-ahead leaves
  // it, its listing stops, and reads still in flight end unseen (their
  // tasks hold what they need).
  void Abandon(const std::shared_ptr<Folder>& folder) {
    for (size_t i = 0; i < ahead_.size(); ++i) {
      if (ahead_[i] == folder) {
        ahead_.resize(i);
        break;
      }
    }
    std::vector<std::shared_ptr<Folder>> pending{folder};
    while (!pending.empty()) {
      std::shared_ptr<Folder> next = std::move(pending.back());
      pending.pop_back();
      next->abandoned = true;
      examined_ahead_ -= next->examined;
      for (Listed& entry : next->entries) {
        if (entry.eager) --eager_folders_;
        if (entry.child) pending.push_back(std::move(entry.child));
      }
      next->entries.clear();
      next->examined = 0;
    }
  }

  void IssueListing(const std::shared_ptr<Folder>& folder) {
    Issue(Task{Task::Kind::kList, folder, nullptr, {}, {}, false, nullptr, {}});
  }

  // Folders go first: the look-ahead cannot pass a folder whose listing is
  // not there, while file reads already queued keep the threads busy.
  void Issue(Task task) {
    if (task.kind == Task::Kind::kList) task.folder->listing_busy = true;
    (task.kind == Task::Kind::kReadFile ? file_queue_ : folder_queue_).push_back(std::move(task));
    if (idle_workers_ > 0) work_ready_.notify_one();
  }

  // The walk's thread waits for a task to finish; workers wake it only
  // while it waits, which spares a system call per task otherwise.
  template <typename Ready>
  void WaitForWorkers(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    walk_waiting_ = true;
    while (!ready()) done_.wait(lock);
    walk_waiting_ = false;
  }

  // After a task: wakes the walk's thread if it waits for one.
  void Finished() {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wake = walk_waiting_;
    }
    if (wake) done_.notify_one();
  }

  // A pool thread: takes tasks in the order issued, none while paused.
  void Work() {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          if (closing_) return;
          const bool queued = !folder_queue_.empty() || !file_queue_.empty();
          if (queued && !control_.Paused()) break;
          if (!queued) {
            ++idle_workers_;
            work_ready_.wait(lock);
            --idle_workers_;
          } else {
            ++idle_workers_;
            work_ready_.wait_for(lock, kPausePoll);
            --idle_workers_;
          }
        }
        std::deque<Task>& queue = folder_queue_.empty() ? file_queue_ : folder_queue_;
        task = std::move(queue.front());
        queue.pop_front();
        if (Dropped(task)) {
          if (walk_waiting_) done_.notify_one();
          continue;
        }
      }
      Run(task);
      Finished();
    }
  }

  // True for a task whose result nobody will take any more (its folder was
  // left, or the walk passed its file): it is not run. Locked.
  bool Dropped(Task& task) {
    switch (task.kind) {
      case Task::Kind::kOpenFolder:
        if (!task.folder->abandoned) return false;
        task.folder->opened = true;  // as one that cannot be listed
        return true;
      case Task::Kind::kList:
        if (!task.folder->abandoned) return false;
        task.folder->listing_busy = false;
        return true;
      case Task::Kind::kReadFile:
        return task.read.use_count() == 1;
    }
    return false;
  }

  void Run(Task& task) {
    switch (task.kind) {
      case Task::Kind::kOpenFolder:
        OpenFolder(task);
        return;
      case Task::Kind::kList:
        List(task.folder);
        return;
      case Task::Kind::kReadFile:
        ReadFile(task);
        return;
    }
  }

  void OpenFolder(Task& task) {
    std::unique_ptr<platform::DirectoryListing> listing;
    uint32_t error = 0;
    try {
      listing = task.parent ? task.parent->listing->OpenFolder(task.name.c_str(), task.path.c_str())
                            : platform::DirectoryListing::Open(task.path.c_str());
      if (!listing) error = platform::LastSystemError();
    } catch (...) {
      listing.reset();  // out of memory: the folder reads as one that cannot be listed
    }
    task.parent.reset();
    const bool listable = listing != nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task.folder->listing = std::move(listing);
      task.folder->system_error = error;
      task.folder->opened = true;
      if (listable && !task.folder->abandoned) task.folder->listing_busy = true;
    }
    // Its first entries are listed at once, so that folders are listed side
    // by side rather than one at a time as the walk reaches them.
    if (listable) List(task.folder);
  }

  void List(const std::shared_ptr<Folder>& shared) {
    Folder& folder = *shared;
    std::vector<Listed> chunk;
    bool exhausted = false;
    uint32_t listing_error = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (folder.abandoned || closing_) {
        folder.listing_busy = false;
        return;
      }
    }
    try {
      chunk.reserve(kListingChunk);
      platform::DirectoryEntry entry;
      while (chunk.size() < kListingChunk) {
        if (!folder.listing->Next(&entry)) {
          listing_error = folder.listing->error();
          exhausted = true;
          break;
        }
        chunk.push_back(
            Listed{entry.name, entry.kind, entry.listed_as_link, nullptr, nullptr, false});
      }
    } catch (...) {
      exhausted = true;  // out of memory: the folder ends here, as a read error ends it
    }
    std::lock_guard<std::mutex> lock(mutex_);
    folder.listing_busy = false;
    folder.exhausted = exhausted;
    folder.listing_error = listing_error;
    if (folder.abandoned) return;
    for (Listed& listed : chunk) {
      folder.entries.push_back(std::move(listed));
      Listed& entry = folder.entries.back();
      if (entry.kind == platform::EntryKind::kFolder && eager_folders_ < kEagerFolders) {
        OpenChild(shared, entry);
        entry.eager = true;
        ++eager_folders_;
      }
    }
    if (!exhausted && folder.entries.size() - folder.examined < kListedAheadPerFolder) {
      IssueListing(shared);
    }
  }

  void ReadFile(Task& task) {
    OpenedFile opened;
    try {
      platform::OpenError error;
      opened.file = task.folder->listing->OpenListedFile(task.name.c_str(), task.path.c_str(),
                                                         task.listed_as_link,
                                                         platform::Sharing::kReadOnly, &error);
      if (!opened.file) {
        opened.system_error = error.system_error;
        opened.not_regular = error.not_regular;
      } else {
        opened.size = opened.file->Size();
        if (!opened.size) {
          opened.system_error = platform::LastSystemError();
        } else {
          const size_t wanted = task.plan.BytesFor(*opened.size);
          opened.head.resize(wanted);
          // A short read counts its missing bytes as zeros, as the walk's
          // own reads do; a failed one leaves the file unexamined.
          if (wanted > 0 && opened.file->ReadUpTo(opened.head.data(), wanted) < wanted) {
            opened.system_error = opened.file->read_error();
          }
          opened.head_read = wanted;
        }
      }
    } catch (...) {
      opened = OpenedFile{};  // out of memory: the walk opens it itself
    }
    std::lock_guard<std::mutex> lock(mutex_);
    task.read->result = std::move(opened);
    task.read->done = true;
  }

  ReadAheadAdvisor& advisor_;
  const ScanControl& control_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // tasks queued, or closing
  std::condition_variable done_;        // a task finished
  std::deque<Task> folder_queue_;       // openings and listings of folders
  std::deque<Task> file_queue_;         // file reads
  size_t eager_folders_ = 0;            // subfolders opened before the look-ahead reached them
  bool closing_ = false;
  bool walk_waiting_ = false;  // the walk's thread waits on done_
  int idle_workers_ = 0;       // pool threads waiting on work_ready_
  // The walk's levels and the look-ahead's, innermost last.
  std::vector<std::shared_ptr<Folder>> levels_;
  std::vector<std::shared_ptr<Folder>> ahead_;
  size_t examined_ahead_ = 0;   // examined entries the walk has not taken
  Listed current_;              // the entry Next() returned last
  uint32_t listing_error_ = 0;  // of the level Next() left last
  std::vector<std::unique_ptr<platform::WorkerThread>> threads_;
};

}  // namespace

std::unique_ptr<WalkSource> MakeReadAheadSource(int threads, ReadAheadAdvisor& advisor,
                                                const ScanControl& control) {
  auto source = std::make_unique<ReadAheadSource>(advisor, control);
  if (!source->StartThreads(threads)) return nullptr;
  return source;
}

}  // namespace kv
