// The sequential walk source: one listing per folder level, each file
// opened when the walk asks for it and its head read later, on demand.
#include "scan/walk_source.h"

#include <algorithm>
#include <vector>

#include "platform/paths.h"

namespace kv {
namespace {

class SequentialSource final : public WalkSource {
 public:
  bool EnterRoot(const char* path, uint32_t* system_error) override {
    return Push(platform::DirectoryListing::Open(path), system_error);
  }

  bool EnterFolder(const char* path, uint32_t* system_error) override {
    return Push(levels_.back()->OpenFolder(current_.name, path), system_error);
  }

  bool InFolder() const override { return !levels_.empty(); }

  bool Next(WalkEntry* entry) override {
    if (!levels_.back()->Next(&current_)) {
      listing_error_ = levels_.back()->error();
      levels_.pop_back();
      return false;
    }
    entry->name = current_.name;
    entry->kind = current_.kind;
    return true;
  }

  void LeaveFolder() override { levels_.pop_back(); }

  uint32_t ListingError() const override { return listing_error_; }

  void OpenFile(const char* path, const HeadPlan&, OpenedFile* opened) override {
    platform::OpenError error;
    opened->file =
        levels_.back()->OpenFile(current_.name, path, platform::Sharing::kReadOnly, &error);
    if (!opened->file) {
      opened->system_error = error.system_error;
      opened->not_regular = error.not_regular;
      return;
    }
    opened->size = opened->file->Size();
  }

 private:
  bool Push(std::unique_ptr<platform::DirectoryListing> listing, uint32_t* system_error) {
    if (!listing) {
      *system_error = platform::LastSystemError();
      return false;
    }
    levels_.push_back(std::move(listing));
    return true;
  }

  std::vector<std::unique_ptr<platform::DirectoryListing>> levels_;
  platform::DirectoryEntry current_;
  uint32_t listing_error_ = 0;
};

bool IsSeparator(char c) { return c == '/' || c == platform::kPathSeparator; }

}  // namespace

size_t HeadPlan::BytesFor(uint64_t size) const {
  // As FileHead reads: the whole head at once when a fingerprint will be
  // wanted anyway, else only the ZIP test's two bytes.
  const bool whole_head = full_mode && size <= max_scan_file_size;
  return static_cast<size_t>(std::min<uint64_t>(size, whole_head ? kHeadCrcLength : 2));
}

std::unique_ptr<WalkSource> MakeSequentialSource() { return std::make_unique<SequentialSource>(); }

std::string ComposePath(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.empty() || !IsSeparator(path.back())) path += platform::kPathSeparator;
  path += name;
  return path;
}

}  // namespace kv
