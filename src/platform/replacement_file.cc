// What a replacement file does the same on every system: moving it, and
// removing the new file unless it was committed. The handle closes itself;
// the moves are written out for the new file on disk, which only one object
// may remove.
#include "platform/replacement_file.h"

#include <utility>

namespace kv::platform {

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : handle_(std::move(other.handle_)),
      path_(std::exchange(other.path_, {})),
      target_(std::exchange(other.target_, {})),
      committed_(std::exchange(other.committed_, false)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    Discard();
    handle_ = std::move(other.handle_);
    path_ = std::exchange(other.path_, {});
    target_ = std::exchange(other.target_, {});
    committed_ = std::exchange(other.committed_, false);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  handle_.Reset();  // closed first: Windows removes no file still open
  if (!committed_ && !path_.empty()) RemoveNewFile();
  path_.clear();
}

}  // namespace kv::platform
