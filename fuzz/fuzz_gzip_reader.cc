// Fuzz target: a gzip stream, its header read and all of it inflated within
// the bounds, then its head alone, which must be the start of the whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "reader/gzip_stream.h"

namespace {

class VectorSink final : public kv::zip::OutputSink {
 public:
  bool Write(std::span<const uint8_t> bytes) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::zip::MemorySource source(std::span<const uint8_t>(data, size));
  kv::gzip::Header header;
  if (kv::gzip::ReadHeader(source, 0, &header) == kv::zip::ZipStatus::kOk) {
    if (header.data_offset > size || header.stored_name.size() > kv::gzip::kMaxHeaderText) {
      std::abort();
    }
    kv::gzip::MemberName(header, "input.tgz");
  }
  kv::gzip::InflateRequest request;
  request.max_output = 16u << 20;  // keeps each input quick
  VectorSink whole;
  uint64_t whole_size = 0;
  const kv::zip::ZipStatus status = kv::gzip::Inflate(source, request, whole, &whole_size);
  if (whole_size != whole.out.size() || whole_size > request.max_output) std::abort();

  request.head_bytes = 1000;
  VectorSink head;
  uint64_t head_size = 0;
  const kv::zip::ZipStatus head_status = kv::gzip::Inflate(source, request, head, &head_size);
  if (head.out.size() > request.head_bytes) std::abort();
  // The head of a stream that inflated whole is the start of what it gave.
  if (status == kv::zip::ZipStatus::kOk) {
    if (head_status != kv::zip::ZipStatus::kOk) std::abort();
    const size_t expected = std::min<size_t>(whole.out.size(), 1000);
    if (head.out.size() != expected ||
        !std::equal(head.out.begin(), head.out.end(), whole.out.begin())) {
      std::abort();
    }
  }
  return 0;
}
