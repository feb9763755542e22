// Fuzz target: a tar archive, its headers walked, every regular file read
// out, reached again from its own headers, and its head read, which must be
// the start of the whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "reader/tar_archive.h"

namespace {

// Gathers every byte an extraction hands over, so the whole member and its head can be compared
// afterwards.
class VectorSink final : public kv::zip::OutputSink {
 public:
  // Never refuses bytes, so any failure status below comes from the reader and not from the sink.
  bool Write(std::span<const uint8_t> bytes) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Called only to run it on arbitrary bytes; its answer does not decide whether the read below
  // happens.
  kv::tar::LooksLikeTar(std::string_view(reinterpret_cast<const char*>(data), size));
  kv::zip::MemorySource source(std::span<const uint8_t>(data, size));
  kv::tar::Limits limits;
  limits.max_members = 10'000;  // keeps each input quick
  std::unique_ptr<kv::tar::Archive> archive;
  kv::tar::Archive::Read(source, limits, &archive);
  // Bytes the reader refuses end the input here, with nothing further to check.
  if (!archive) return 0;
  for (size_t i = 0; i < archive->size(); ++i) {
    const kv::tar::Member& member = archive->member(i);
    kv::tar::ExtractRequest request;
    request.max_size = 16u << 20;
    VectorSink whole;
    const kv::zip::ZipStatus status = kv::tar::ExtractMember(source, *archive, i, request, whole);
    // Extraction may fail, for example past the 16 MiB cap, but one that succeeds must give
    // exactly the size the member's header declared.
    if (status == kv::zip::ZipStatus::kOk && whole.out.size() != member.size) std::abort();

    std::unique_ptr<kv::tar::Archive> entry;
    // Reading again from the member's own header offset must give a one-member archive that
    // matches the full walk in name, data offset and size.
    if (kv::tar::Archive::ReadEntry(source, limits, member.header_offset, &entry) !=
            kv::zip::ZipStatus::kOk ||
        entry->size() != 1 || entry->name(0) != archive->name(i) ||
        entry->member(0).data_offset != member.data_offset ||
        entry->member(0).size != member.size) {
      std::abort();
    }

    // The same request, now cut to the first 100 bytes, read through the single-entry archive.
    request.head_bytes = 100;
    VectorSink head;
    const kv::zip::ZipStatus head_status = kv::tar::ExtractMember(source, *entry, 0, request, head);
    // Checked only when whole extraction succeeded: a 40-byte member must give all 40 bytes as its
    // head, and a 500-byte member its first 100.
    if (status == kv::zip::ZipStatus::kOk &&
        (head_status != kv::zip::ZipStatus::kOk ||
         head.out.size() != std::min<size_t>(whole.out.size(), 100) ||
         !std::equal(head.out.begin(), head.out.end(), whole.out.begin()))) {
      std::abort();
    }
  }
  return 0;
}
