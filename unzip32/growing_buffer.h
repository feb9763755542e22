// The buffer extraction to memory fills: malloc'd, since the host releases
// it with UzpFreeMemBuffer, and grown by doubling up to a cap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "reader/member_reader.h"

namespace kv::unzip32 {

struct FreeDeleter {
  void operator()(char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<char, FreeDeleter>;

// Collects the member in a malloc'd buffer that grows by doubling up to the
// declared size, so a member that lies about its size costs no more memory
// than the bytes it really inflates to.
class GrowingBuffer final : public zip::OutputSink {
 public:
  explicit GrowingBuffer(uint64_t declared_size) : declared_size_(declared_size) {}

  bool Write(std::span<const uint8_t> bytes) override {
    if (bytes.size() > declared_size_ - length_) return false;
    if (bytes.size() > capacity_ - length_ && !Grow(length_ + bytes.size())) return false;
    std::memcpy(bytes_.get() + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
    return true;
  }

  // The bytes (a valid pointer even when there are none) and their count.
  MallocBytes Release(uint32_t* length) {
    if (!bytes_) bytes_.reset(static_cast<char*>(std::malloc(1)));
    *length = static_cast<uint32_t>(length_);
    return std::move(bytes_);
  }

 private:
  bool Grow(uint64_t needed) {
    constexpr uint64_t kFirstCapacity = uint64_t{64} << 10;
    uint64_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
    while (capacity < needed) capacity *= 2;
    capacity = std::min(capacity, declared_size_);
    // realloc takes the old block, or leaves it alone when it fails.
    char* old = bytes_.release();
    void* grown = std::realloc(old, static_cast<size_t>(capacity));
    bytes_.reset(grown != nullptr ? static_cast<char*>(grown) : old);
    if (grown == nullptr) return false;
    capacity_ = capacity;
    return true;
  }

  uint64_t declared_size_;
  MallocBytes bytes_;
  uint64_t length_ = 0;
  uint64_t capacity_ = 0;
};

}  // namespace kv::unzip32
