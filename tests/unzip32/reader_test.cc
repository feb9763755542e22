// The ZIP reader over bytes in memory: well-formed archives from the test
// writer, and hostile ones that must fail cleanly, alone, and cheaply.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "reader/directory.h"
#include "reader/member_reader.h"
#include "unzip32/zip_writer.h"

namespace kv::zip {
namespace {

using test::BuildZip;
using test::BytesOf;
using test::ZipArchiveLayout;
using test::ZipBytes;
using test::ZipMemberLayout;

// Deterministic pseudo-random bytes from a linear congruential generator, taking bits 16 to 23 of
// each state; different seeds give different content that compresses poorly, unlike the runs of
// one byte used elsewhere.
ZipBytes Pattern(size_t size, uint32_t seed) {
  ZipBytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// An archive in memory with its directory read.
struct Opened {
  // Members initialise in declaration order, so bytes already holds the archive when source is
  // built from it; declaring source before bytes would build it before the archive is moved in.
  explicit Opened(ZipBytes archive, const Limits& limits = {})
      : bytes(std::move(archive)), source(bytes) {
    // status keeps what reading the directory gave; tests check it before using directory.
    status = Directory::Read(source, limits, &directory);
  }

  ZipStatus Extract(size_t index, std::vector<uint8_t>* out, const std::string& password = "",
                    uint64_t max_declared = UINT64_MAX) {
    // max_declared defaults to UINT64_MAX, so no declared size is refused unless a test lowers it.
    ExtractRequest request;
    request.max_declared_size = max_declared;
    // An empty password installs no callback at all, so the reader receives no answer rather than
    // an empty string.
    if (!password.empty()) {
      // The callback ignores the member name it is given and always offers the same password.
      request.password = [password](std::string_view) { return std::optional(password); };
    }
    return ExtractToVector(source, *directory, index, request, out);
  }

  ZipBytes bytes;
  MemorySource source;
  ZipStatus status;
  std::unique_ptr<Directory> directory;
};

ZipArchiveLayout ThreeMembers() {
  ZipArchiveLayout layout;
  // a.exe is stored pseudo-random bytes, b.txt 20000 copies of one byte under the writer's default
  // method, sub/c.gif 300 pseudo-random bytes.
  layout.members = {{.name = "a.exe", .content = Pattern(5000, 1), .method = 0},
                    {.name = "b.txt", .content = ZipBytes(20000, 'b')},
                    {.name = "sub/c.gif", .content = Pattern(300, 3)}};
  return layout;
}

TEST(ZipReader, ReadsEveryFormOfMember) {
  struct Case {
    const char* what;
    ZipMemberLayout member;
    bool zip64_end = false;
  };
  // 70000 pseudo-random bytes, shared by every case, more than 64 KiB.
  const ZipBytes content = Pattern(70000, 7);
  const std::vector<Case> cases = {
      {"stored", {.name = "m", .content = content, .method = 0}},
      {"deflated", {.name = "m", .content = content}},
      {"empty", {.name = "m", .content = {}}},
      {"descriptor with signature",
       {.name = "m",
        .content = content,
        .descriptor = ZipMemberLayout::Descriptor::kWithSignature}},
      {"descriptor without signature",
       {.name = "m",
        .content = content,
        .descriptor = ZipMemberLayout::Descriptor::kWithoutSignature}},
      {"encrypted, stored", {.name = "m", .content = content, .method = 0, .password = "pw"}},
      {"encrypted with descriptor",
       {.name = "m",
        .content = content,
        .descriptor = ZipMemberLayout::Descriptor::kWithSignature,
        .password = "pw"}},
      {"ZIP64 extra fields", {.name = "m", .content = content, .zip64 = true}},
      {"ZIP64 end record", {.name = "m", .content = content}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipArchiveLayout layout;
    layout.members = {c.member};
    layout.zip64_end = c.zip64_end;
    Opened archive(BuildZip(layout).bytes);
    ASSERT_EQ(archive.status, ZipStatus::kOk);
    ASSERT_EQ(archive.directory->size(), 1u);
    std::vector<uint8_t> out;
    // "pw" is offered in every case; only the encrypted cases need it, and the others must still
    // succeed with it present.
    EXPECT_EQ(archive.Extract(0, &out, "pw"), ZipStatus::kOk);
    EXPECT_EQ(out, c.member.content);
  }
}

TEST(ZipReader, ListsNamesAsStoredInDirectoryOrder) {
  ZipArchiveLayout layout;
  const std::string long_name(65535, 'n');
  // Given with its length so that all 13 bytes are kept as written.
  const std::string odd_name("\xE9t\xE9\\dir/..x\x01", 13);
  layout.members = {{.name = "z"}, {.name = long_name}, {.name = odd_name}, {.name = "folder/"}};
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  ASSERT_EQ(archive.directory->size(), 4u);
  EXPECT_EQ(archive.directory->name(0), "z");
  EXPECT_EQ(archive.directory->name(1), long_name);
  EXPECT_EQ(archive.directory->name(2), odd_name);
  // The trailing slash makes entry 3 a folder; entry 2 has none.
  EXPECT_TRUE(archive.directory->IsFolder(3));
  EXPECT_FALSE(archive.directory->IsFolder(2));
}

TEST(ZipReader, FindsExactNameFirstThenIgnoringCaseAndKeepsTheFirstTwin) {
  ZipArchiveLayout layout;
  // "A.EXE" at 0 and exact twins "a.exe" at 1 and 2.
  layout.members = {{.name = "A.EXE"}, {.name = "a.exe"}, {.name = "a.exe"}, {.name = "B.txt"}};
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  const Directory& directory = *archive.directory;
  // An exact match comes before a case-insensitive one even when the latter is earlier; of the
  // twins, index 1 wins.
  EXPECT_EQ(directory.Find("a.exe"), 1u);
  EXPECT_EQ(directory.Find("A.EXE"), 0u);
  EXPECT_EQ(directory.Find("A.exe"), 0u);  // no exact match: the first ignoring case
  EXPECT_EQ(directory.Find("b.TXT"), 3u);
  // false turns off the case-insensitive fallback, so a name without an exact match is not found.
  EXPECT_EQ(directory.Find("b.TXT", false), std::nullopt);
  EXPECT_EQ(directory.Find("c"), std::nullopt);
  // An empty name finds nothing.
  EXPECT_EQ(directory.Find(""), std::nullopt);
}

TEST(ZipReader, FindsEveryNameOfALargeDirectory) {
  ZipArchiveLayout layout;
  for (int i = 0; i < 3000; ++i)
    layout.members.push_back({.name = "dir/member" + std::to_string(i)});
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  for (uint32_t i = 0; i < 3000; ++i) {
    // Asking in upper case means no name matches exactly, so each of the 3000 lookups goes through
    // the case-insensitive path and must still find its own index.
    ASSERT_EQ(archive.directory->Find("DIR/MEMBER" + std::to_string(i)), i);
  }
}

ZipBytes EndRecordWithLongComment() {
  // An end record signature, zero fields up to byte 20, then a comment length of 0xFFFF with no
  // comment bytes behind it.
  ZipBytes record = {'P', 'K', 5, 6};
  record.resize(20, 0);
  record.push_back(0xFF);
  record.push_back(0xFF);
  return record;
}

TEST(ZipReader, RefusesWhatIsNotAnArchive) {
  const std::vector<std::pair<const char*, ZipBytes>> cases = {
      {"empty file", {}},
      {"only PK", BytesOf("PK")},
      {"PK and a local signature", BytesOf("PK\x03\x04")},
      {"text", BytesOf(std::string(100, 't'))},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // Each must be refused as not an archive rather than reported as damaged.
    EXPECT_EQ(Opened(bytes).status, ZipStatus::kNotArchive);
  }
}

TEST(ZipReader, ReadsAnEmptyArchive) {
  Opened archive(BuildZip({}).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  EXPECT_EQ(archive.directory->size(), 0u);
  // Its comment cut by the end of the file, as other readers take it.
  Opened cut(EndRecordWithLongComment());
  ASSERT_EQ(cut.status, ZipStatus::kOk);
  EXPECT_EQ(cut.directory->size(), 0u);
  // The claimed 65535-byte comment is missing, and its length is reported as what the file holds,
  // 0.
  EXPECT_EQ(cut.directory->comment_length(), 0u);
}

TEST(ZipReader, FindsTheEndRecordBehindTheLongestComment) {
  ZipArchiveLayout layout = ThreeMembers();
  // 65535 is the most a 16-bit comment length allows, so the end record sits as far from the end
  // of the file as it can.
  layout.comment = std::string(65535, 'c');
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  EXPECT_EQ(archive.directory->size(), 3u);
  EXPECT_EQ(archive.directory->comment_length(), 65535);
}

TEST(ZipReader, ReadsAnArchiveBehindPrependedBytes) {
  ZipArchiveLayout layout = ThreeMembers();
  // 4096 bytes precede the first local header; each member's data must still be found, and is
  // checked against the layout's content.
  layout.prefix = Pattern(4096, 9);
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(archive.Extract(i, &out), ZipStatus::kOk);
    EXPECT_EQ(out, layout.members[i].content);
  }
}

TEST(ZipReader, FailsCleanlyWhenCutAtAnyStructuralBoundary) {
  const test::ZipArchive whole = BuildZip(ThreeMembers());
  // Each boundary the writer reports is tried exactly and one byte either side.
  for (uint64_t boundary : whole.boundaries) {
    for (uint64_t cut : {boundary - 1, boundary, boundary + 1}) {
      // A boundary at 0 gives a cut of 0 and a cut that wraps round to UINT64_MAX; both are
      // skipped, as is any cut at or past the end that leaves the file whole.
      if (cut == 0 || cut >= whole.bytes.size()) continue;
      SCOPED_TRACE(cut);
      // Cut short: the end record is gone.
      EXPECT_EQ(Opened(ZipBytes(whole.bytes.begin(), whole.bytes.begin() + cut)).status,
                ZipStatus::kNotArchive);
      // Cut short, with the end record put back: it points past the end.
      if (cut >= whole.end_offset) continue;
      ZipBytes patched(whole.bytes.begin(), whole.bytes.begin() + cut);
      // The end record keeps its original offsets and sizes, so it now points at bytes that moved
      // or are gone.
      patched.insert(patched.end(), whole.bytes.begin() + whole.end_offset, whole.bytes.end());
      Opened archive(patched);
      if (archive.status != ZipStatus::kOk) {
        // The only failure allowed is a damaged directory.
        EXPECT_EQ(archive.status, ZipStatus::kDamagedDirectory);
        continue;
      }
      // The directory survived (the cut fell within the directory's tail
      // or earlier bytes were cut): whatever members remain fail alone.
      std::vector<uint8_t> out;
      // Statuses are not checked: where the cut fell decides them, and each extraction only has to
      // return.
      for (size_t i = 0; i < archive.directory->size(); ++i) archive.Extract(i, &out);
    }
  }
}

TEST(ZipReader, RefusesDirectoriesThatCannotBeRead) {
  struct Case {
    const char* what;
    ZipArchiveLayout layout;
    ZipStatus expected;
  };
  // Builds a fresh ThreeMembers layout and applies one change to it.
  auto with = [](auto change) {
    ZipArchiveLayout layout = ThreeMembers();
    change(layout);
    return layout;
  };
  const std::vector<Case> cases = {
      {"directory past the end",
       with([](ZipArchiveLayout& s) { s.declared_directory_offset = 1u << 30; }),
       ZipStatus::kDamagedDirectory},
      {"directory larger than the file",
       with([](ZipArchiveLayout& s) { s.declared_directory_size = 1u << 20; }),
       ZipStatus::kDamagedDirectory},
      {"more entries than the directory holds",
       with([](ZipArchiveLayout& s) { s.declared_entry_count = 4; }), ZipStatus::kDamagedDirectory},
      {"entry count that cannot fit",
       with([](ZipArchiveLayout& s) { s.declared_entry_count = 60000; }),
       ZipStatus::kDamagedDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Opened(BuildZip(c.layout).bytes).status, c.expected);
  }
}

TEST(ZipReader, RefusesArchivesBeyondTheDirectoryBounds) {
  ZipArchiveLayout layout;
  // Names "0.m" to "10.m": nine of 3 bytes and two of 4, 35 name bytes in all.
  for (int i = 0; i < 11; ++i) layout.members.push_back({.name = std::to_string(i) + ".m"});
  const ZipBytes bytes = BuildZip(layout).bytes;
  Limits few_members;
  few_members.max_members = 10;
  EXPECT_EQ(Opened(bytes, few_members).status, ZipStatus::kTooManyMembers);
  Limits small_directory;
  // Eleven 46-byte fixed headers already take 506 bytes, and the names add 35 more, so a limit of
  // 506 is too small.
  small_directory.max_directory_bytes = 11 * 46;
  EXPECT_EQ(Opened(bytes, small_directory).status, ZipStatus::kDirectoryTooLarge);
  Limits exact;
  exact.max_members = 11;
  // 11 * 50 = 550 bytes covers 506 + 35 = 541 when the entries carry no extra fields; both limits
  // are met together.
  exact.max_directory_bytes = 11 * (46 + 4);
  EXPECT_EQ(Opened(bytes, exact).status, ZipStatus::kOk);
}

TEST(ZipReader, ADamagedMemberFailsAloneAndCleanly) {
  struct Case {
    const char* what;
    ZipMemberLayout damaged;
    ZipStatus expected;
  };
  const ZipBytes content = Pattern(3000, 5);
  const std::vector<Case> cases = {
      {"wrong CRC",
       {.name = "d", .content = content, .declared_crc = 0x12345678},
       ZipStatus::kCrcMismatch},
      {"stored, declared shorter",
       {.name = "d", .content = content, .method = 0, .declared_size = 10},
       ZipStatus::kSizeMismatch},
      {"deflated, declared longer",
       {.name = "d", .content = content, .declared_size = 3001},
       ZipStatus::kSizeMismatch},
      {"stored, compressed size past the next member",
       {.name = "d", .content = content, .method = 0, .declared_compressed_size = 100000},
       ZipStatus::kDamagedMember},
      {"stored, compressed size short",
       {.name = "d", .content = content, .method = 0, .declared_compressed_size = 2999},
       ZipStatus::kSizeMismatch},
      {"ZIP64 saturated size without its extra field",
       {.name = "d", .content = content, .declared_size = 0xFFFFFFFF},
       ZipStatus::kUnresolvedMember},
      {"ZIP64 saturated offset without its extra field",
       {.name = "d", .content = content, .declared_offset = 0xFFFFFFFF},
       ZipStatus::kUnresolvedMember},
      {"local header past the directory",
       {.name = "d", .content = content, .declared_offset = 0xFFFFFF},
       ZipStatus::kDamagedMember},
      {"unsupported method",
       {.name = "d", .content = content, .method = 12},
       ZipStatus::kUnsupportedMethod},
      {"wrong password",
       {.name = "d", .content = content, .password = "other"},
       ZipStatus::kBadPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipArchiveLayout layout = ThreeMembers();
    // The damaged member goes in at index 1, so the three good ones sit at 0, 2 and 3.
    layout.members.insert(layout.members.begin() + 1, c.damaged);
    Opened archive(BuildZip(layout).bytes);
    ASSERT_EQ(archive.status, ZipStatus::kOk);
    std::vector<uint8_t> out;
    // "secret" is offered in every case; the encrypted case uses "other", so it fails on its
    // password.
    EXPECT_EQ(archive.Extract(1, &out, "secret"), c.expected);
    // A failed extraction leaves no partial bytes in the output.
    EXPECT_TRUE(out.empty());
    for (size_t i : {0, 2, 3}) {
      EXPECT_EQ(archive.Extract(i, &out), ZipStatus::kOk) << i;
      EXPECT_EQ(out, layout.members[i].content);
    }
  }
}

TEST(ZipReader, LocalNamesAndExtrasAreReadFromTheLocalHeader) {
  ZipArchiveLayout layout = ThreeMembers();
  // The local name is 3000 bytes and differs from the central one; the data must be found after
  // the local header's own name.
  layout.members[0].local_name = std::string(3000, 'L');  // longer than the central name
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  std::vector<uint8_t> out;
  EXPECT_EQ(archive.Extract(0, &out), ZipStatus::kOk);
  EXPECT_EQ(out, layout.members[0].content);
}

TEST(ZipReader, EncryptedMemberNeedsItsPassword) {
  ZipArchiveLayout layout;
  layout.members = {{.name = "secret.exe", .content = Pattern(4000, 4), .password = "secret"}};
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  std::vector<uint8_t> out;
  // The empty password installs no callback, so nothing is answered, and the member counts as a
  // bad password.
  EXPECT_EQ(archive.Extract(0, &out, ""), ZipStatus::kBadPassword) << "empty password";
  EXPECT_EQ(archive.Extract(0, &out, "wrong"), ZipStatus::kBadPassword);
  EXPECT_EQ(archive.Extract(0, &out, "secret"), ZipStatus::kOk);
  EXPECT_EQ(out, layout.members[0].content);

  ExtractRequest declined;
  // A callback that returns nullopt declines, and that too gives a bad password.
  declined.password = [](std::string_view) { return std::nullopt; };
  EXPECT_EQ(ExtractToVector(archive.source, *archive.directory, 0, declined, &out),
            ZipStatus::kBadPassword);
}

// Counts what it is given, to show how much a bomb got out.
class CountingSink final : public OutputSink {
 public:
  // Always accepts, so only the reader can stop the stream, and total shows how far it got.
  bool Write(std::span<const uint8_t> bytes) override {
    total += bytes.size();
    return true;
  }
  uint64_t total = 0;
};

TEST(ZipReader, StopsAStreamThatInflatesBeyondItsDeclaredSize) {
  ZipArchiveLayout layout;
  // 50 MiB of zeros under a declared size of 1000.
  layout.members = {{.name = "bomb", .content = ZipBytes(50u << 20, 0), .declared_size = 1000}};
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  CountingSink sink;
  EXPECT_EQ(ExtractMember(archive.source, *archive.directory, 0, {}, sink),
            ZipStatus::kSizeMismatch);
  EXPECT_LE(sink.total, 1000u);
}

TEST(ZipReader, RefusesDeclaredSizesAboveTheCapAndBeyondTheCallsBudget) {
  ZipArchiveLayout layout;
  layout.members = {{.name = "a", .content = Pattern(5000, 1)},
                    {.name = "b", .content = Pattern(5000, 2)}};
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  std::vector<uint8_t> out;
  // 4999 is one below the declared 5000, so the member is refused; at 5000 it passes.
  EXPECT_EQ(archive.Extract(0, &out, "", 4999), ZipStatus::kDeclaredSizeTooLarge);
  EXPECT_EQ(archive.Extract(0, &out, "", 5000), ZipStatus::kOk);

  // The budget is shared through a pointer across calls: drawing down the first member's 5000
  // bytes leaves 3000, too few for the second member's 5000.
  uint64_t budget = 8000;
  ExtractRequest request;
  request.inflate_budget = &budget;
  EXPECT_EQ(ExtractToVector(archive.source, *archive.directory, 0, request, &out), ZipStatus::kOk);
  EXPECT_EQ(ExtractToVector(archive.source, *archive.directory, 1, request, &out),
            ZipStatus::kInflateLimit);
  // A member stopped by the budget leaves no bytes in the output.
  EXPECT_TRUE(out.empty());

  // A member refused before inflating takes nothing from the budget.
  ZipArchiveLayout with_damaged = layout;
  with_damaged.members.insert(
      with_damaged.members.begin(),
      {.name = "damaged", .content = Pattern(5000, 3), .declared_offset = 1u << 30});
  Opened damaged(BuildZip(with_damaged).bytes);
  ASSERT_EQ(damaged.status, ZipStatus::kOk);
  // 10000 covers the two 5000-byte members only if the refused member drew nothing.
  budget = 10000;
  EXPECT_EQ(ExtractToVector(damaged.source, *damaged.directory, 0, request, &out),
            ZipStatus::kDamagedMember);
  EXPECT_EQ(ExtractToVector(damaged.source, *damaged.directory, 1, request, &out), ZipStatus::kOk);
  EXPECT_EQ(ExtractToVector(damaged.source, *damaged.directory, 2, request, &out), ZipStatus::kOk);
}

TEST(ZipReader, OverlappingMembersNeverShareBytes) {
  // Two directory entries for one local header: the bytes are extracted
  // once, under the later entry; the earlier one says where they went.
  ZipArchiveLayout twins = ThreeMembers();
  // A copy of b.txt goes at index 3; the first build finds b.txt's local header, the second points
  // entry 3 at it.
  twins.members.push_back(twins.members[1]);
  test::ZipArchive built = BuildZip(twins);
  twins.members[3].declared_offset = built.local_offsets[1];
  Opened shared(BuildZip(twins).bytes);
  ASSERT_EQ(shared.status, ZipStatus::kOk);
  std::vector<uint8_t> out;
  EXPECT_EQ(shared.Extract(3, &out), ZipStatus::kOk);
  EXPECT_EQ(out, twins.members[1].content);
  // The earlier entry reports the shared header instead of extracting the same bytes again.
  EXPECT_EQ(shared.Extract(1, &out), ZipStatus::kSharedLocalHeader);

  // A member whose data would run over the next local header is refused;
  // the next member still reads.
  ZipArchiveLayout overlap = ThreeMembers();
  // 5100 is 100 bytes more than a.exe's 5000 stored bytes, running into b.txt's local header.
  overlap.members[0].declared_compressed_size = 5000 + 100;
  Opened over(BuildZip(overlap).bytes);
  ASSERT_EQ(over.status, ZipStatus::kOk);
  EXPECT_EQ(over.Extract(0, &out), ZipStatus::kDamagedMember);
  EXPECT_EQ(over.Extract(1, &out), ZipStatus::kOk);

  // An entry pointing into another member's bytes cuts that member short:
  // both fail, since they cannot both own those bytes; the rest read.
  ZipArchiveLayout inside = ThreeMembers();
  // Offset 7 falls inside the first member's local header, which with no prefix starts at byte 0.
  inside.members.push_back({.name = "inside", .content = {}, .declared_offset = 7});
  Opened cut(BuildZip(inside).bytes);
  ASSERT_EQ(cut.status, ZipStatus::kOk);
  EXPECT_EQ(cut.Extract(0, &out), ZipStatus::kDamagedMember);
  EXPECT_EQ(cut.Extract(3, &out), ZipStatus::kDamagedMember);
  EXPECT_EQ(cut.Extract(1, &out), ZipStatus::kOk);
  EXPECT_EQ(cut.Extract(2, &out), ZipStatus::kOk);
}

TEST(ZipReader, ManyMembersPointingAtOneHeaderCostOneInflation) {
  ZipArchiveLayout layout;
  layout.members = {{.name = "big", .content = ZipBytes(64u << 10, 'x')}};
  for (int i = 0; i < 200; ++i) {
    // Every one of the 200 copies declares offset 0, the local header of "big".
    layout.members.push_back({.name = "copy" + std::to_string(i),
                              .content = layout.members[0].content,
                              .declared_offset = 0});
  }
  Opened archive(BuildZip(layout).bytes);
  ASSERT_EQ(archive.status, ZipStatus::kOk);
  size_t extracted = 0;
  uint64_t inflated = 0;
  for (size_t i = 0; i < archive.directory->size(); ++i) {
    CountingSink sink;
    if (ExtractMember(archive.source, *archive.directory, i, {}, sink) == ZipStatus::kOk) {
      ++extracted;
      // Only the last entry naming the header may succeed.
      EXPECT_EQ(i, archive.directory->size() - 1) << "under the last entry naming the header";
    }
    inflated += sink.total;
  }
  EXPECT_EQ(extracted, 1u);
  // 64 KiB inflated in all: the other 200 entries are refused before inflating anything.
  EXPECT_EQ(inflated, 64u << 10);
}

// What other readers read, this reader reads: each archive of the table as
// they list and extract it, the rewritten one aside (the cache's affair).
TEST(ZipReader, ReadsWhatOtherReadersRead) {
  for (const test::TolerantCase& c : test::TolerantCases()) {
    SCOPED_TRACE(c.what);
    Opened archive(c.bytes);
    ASSERT_EQ(archive.status, ZipStatus::kOk);
    ASSERT_EQ(archive.directory->size(), c.listed.size());
    for (size_t i = 0; i < c.listed.size(); ++i) {
      ASSERT_EQ(archive.directory->name(i), c.listed[i]);
    }
    std::vector<uint8_t> out;
    for (const auto& [name, content] : c.extracted) {
      // false keeps lookups to exact names, as in the table.
      const std::optional<uint32_t> index = archive.directory->Find(name, false);
      ASSERT_TRUE(index) << name;
      EXPECT_EQ(archive.Extract(*index, &out), ZipStatus::kOk) << name;
      EXPECT_EQ(out, content) << name;
    }
    for (const std::string& name : c.failing) {
      // Every failing name is expected to exist; it must fail as unresolved or as sharing a local
      // header.
      const ZipStatus status = archive.Extract(*archive.directory->Find(name, false), &out);
      EXPECT_TRUE(status == ZipStatus::kUnresolvedMember || status == ZipStatus::kSharedLocalHeader)
          << name << ": " << Describe(status);
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(ZipReader, ADeflatedMembersStreamEndsItsDataWithinItsExtent) {
  const ZipBytes content = Pattern(3000, 5);
  struct Case {
    const char* what;
    std::optional<uint64_t> compressed_size;
  };
  const std::vector<Case> cases = {
      {"compressed size past the next member", 100000},
      {"compressed size cuts the stream", 100},
      {"compressed size zero", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipArchiveLayout layout = ThreeMembers();
    layout.members.insert(
        layout.members.begin() + 1,
        {.name = "d", .content = content, .declared_compressed_size = c.compressed_size});
    Opened archive(BuildZip(layout).bytes);
    ASSERT_EQ(archive.status, ZipStatus::kOk);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 4; ++i) {
      // All four are expected to extract: the inserted member's bytes come out right whether its
      // declared compressed size is too large, too short or zero.
      EXPECT_EQ(archive.Extract(i, &out), ZipStatus::kOk) << i;
      EXPECT_EQ(out, layout.members[i].content);
    }
  }
}

// A stream whose last byte is lost at the end of a truncated archive: all
// its output came out before (a sync flush, then the empty final block), so
// it is kept; without the CRC that declares it, it is not.
TEST(ZipReader, KeepsAStreamCutByItsExtentOnlyWhenItsBytesAreWhatIsDeclared) {
  const ZipBytes content = Pattern(5000, 8);
  z_stream stream{};
  // Raw deflate, negative window bits and no zlib wrapper, the form a ZIP member stores, at level
  // 6.
  ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus room for the sync flush marker and the final block.
  ZipBytes deflated(deflateBound(&stream, content.size()) + 64);
  stream.next_in = const_cast<Bytef*>(content.data());
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = deflated.data();
  stream.avail_out = static_cast<uInt>(deflated.size());
  // The sync flush emits all the content; Z_FINISH then adds only an empty final block, so the
  // stream's last byte carries no content.
  ASSERT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  deflated.resize(stream.total_out);
  deflateEnd(&stream);

  for (const bool right_crc : {true, false}) {
    SCOPED_TRACE(right_crc ? "declared CRC right" : "declared CRC wrong");
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), content.data(), static_cast<uInt>(content.size())));
    ZipArchiveLayout layout;
    // Declared stored so the writer copies the deflated bytes unchanged with the uncompressed size
    // and the chosen CRC; the method is patched to deflated afterwards.
    layout.members = {{.name = "cut",
                       .content = deflated,
                       .method = 0,
                       .declared_size = content.size(),
                       .declared_crc = right_crc ? crc : crc ^ 1}};
    test::ZipArchive built = BuildZip(layout);
    ZipBytes& bytes = built.bytes;
    // The method field is at offset 8 of the local header, which starts at byte 0, and at offset
    // 10 of the central header.
    bytes[8] = kMethodDeflated;                            // local header
    bytes[built.directory_offset + 10] = kMethodDeflated;  // central header
    // The stream's last byte goes; the directory moves back by one.
    bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(built.directory_offset - 1));
    // The end record has moved back one byte; offset 16 in it is the low byte of the directory
    // offset, lowered by one to follow.
    bytes[built.end_offset - 1 + 16] -= 1;
    Opened archive(bytes);
    ASSERT_EQ(archive.status, ZipStatus::kOk);
    std::vector<uint8_t> out;
    // With the stream's end lost, only a matching declared CRC lets the output be kept.
    EXPECT_EQ(archive.Extract(0, &out), right_crc ? ZipStatus::kOk : ZipStatus::kDamagedMember);
    if (right_crc) {
      EXPECT_EQ(out, content);
    }
  }
}

TEST(ZipReader, EntriesSharingALocalHeaderAreExtractedOnceUnderTheLast) {
  const ZipBytes content = Pattern(4000, 6);
  struct Case {
    const char* what;
    ZipMemberLayout decoy;  // an entry naming the real member's local header
    bool decoy_first;
    std::optional<uint32_t> real_crc;  // what the real member's entry declares
    ZipStatus expected;                // for the last entry
  };
  const std::vector<Case> cases = {
      {"a decoy before",
       {.name = "decoy", .content = BytesOf("harmless")},
       true,
       {},
       ZipStatus::kOk},
      {"a decoy after, its CRC wrong",
       {.name = "decoy", .content = content, .declared_crc = 1},
       false,
       {},
       ZipStatus::kOk},
      {"a decoy after, its size wrong",
       {.name = "decoy", .content = BytesOf("harmless")},
       false,
       {},
       ZipStatus::kOk},
      {"every entry wrong",
       {.name = "decoy", .content = content, .declared_crc = 1},
       false,
       2,
       ZipStatus::kCrcMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipArchiveLayout layout;
    layout.members = {{.name = "before", .content = BytesOf("before")},
                      {.name = "real", .content = content, .declared_crc = c.real_crc}};
    const bool decoys_first = c.decoy_first;
    layout.members.insert(decoys_first ? layout.members.begin() + 1 : layout.members.end(),
                          c.decoy);
    // When the decoy goes in at index 1 the real member moves to the end; otherwise it stays at 1
    // with the decoy after it.
    const size_t real = decoys_first ? layout.members.size() - 1 : 1;
    // A first build gives the real member's local header offset; the decoy is pointed there and
    // the archive rebuilt.
    const uint64_t header = BuildZip(layout).local_offsets[real];
    for (size_t i = 0; i < layout.members.size(); ++i) {
      if (layout.members[i].name == "decoy") layout.members[i].declared_offset = header;
    }
    Opened archive(BuildZip(layout).bytes);
    ASSERT_EQ(archive.status, ZipStatus::kOk);
    const size_t last = layout.members.size() - 1;
    std::vector<uint8_t> out;
    // Only the last entry naming the header extracts; its status depends on its own declarations.
    EXPECT_EQ(archive.Extract(last, &out), c.expected);
    if (c.expected == ZipStatus::kOk) {
      EXPECT_EQ(out, content);
    }
    for (size_t i = 1; i < last; ++i) {
      // Every entry between the first and the last, real or decoy, must report a shared local
      // header.
      EXPECT_EQ(archive.Extract(i, &out), ZipStatus::kSharedLocalHeader) << i;
    }
    // The member before, with its own header, reads normally in every case.
    EXPECT_EQ(archive.Extract(0, &out), ZipStatus::kOk) << "a neighbour";
    EXPECT_EQ(out, BytesOf("before"));
  }
}

// The non-recursive bomb: each member's stream quotes the next member's
// local header in a stored block and runs on into its data, so that every
// member inflates the one kernel at the end. Each stream is cut at the next
// local header, so only the last member, whose data the kernel is, comes out.
TEST(ZipReader, OverlappingStreamsOfTheNonRecursiveBombStayBounded) {
  constexpr int kMembers = 64;
  // The kernel: 1 MiB of zeros deflated, the only data every member ends up inflating.
  const ZipBytes kernel = test::Deflate(ZipBytes(1u << 20, 0));
  // Little-endian writers, the byte order ZIP fields use.
  auto put16 = [](ZipBytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
  };
  auto put32 = [&](ZipBytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
  };
  struct Entry {
    std::string name;
    uint32_t crc, compressed, size;
    ZipBytes header;
  };
  std::vector<Entry> entries(kMembers);
  ZipBytes following;  // the bytes after the current header: quotes, headers, kernel
  ZipBytes content(1u << 20, 0);
  following = kernel;
  // Built back to front: each header declares the size of everything after it, so the later parts
  // must exist first.
  for (int i = kMembers - 1; i >= 0; --i) {
    Entry& e = entries[i];
    e.name = std::string("m").append(std::to_string(i));
    // At this point content is exactly what member i inflates to, so this is its CRC.
    e.crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), content.data(), static_cast<uInt>(content.size())));
    // Member i's data runs from after its header to the end of the kernel, so each extent contains
    // all the ones after it.
    e.compressed = static_cast<uint32_t>(following.size());
    e.size = static_cast<uint32_t>(content.size());
    // Local header fields: signature, version 20, flags 0, method 8, time and date 0, CRC,
    // compressed and uncompressed sizes, name length, extra length 0.
    put32(e.header, 0x04034b50);
    put16(e.header, 20);
    put16(e.header, 0);
    put16(e.header, 8);
    put32(e.header, 0);
    put32(e.header, e.crc);
    put32(e.header, e.compressed);
    put32(e.header, e.size);
    put16(e.header, static_cast<uint32_t>(e.name.size()));
    put16(e.header, 0);
    e.header.insert(e.header.end(), e.name.begin(), e.name.end());
    // Member 0's header starts the archive and no stream quotes it.
    if (i == 0) break;
    // The member before quotes this header in a stored block of its stream.
    ZipBytes quote = {0x00};
    put16(quote, static_cast<uint32_t>(e.header.size()));
    put16(quote, static_cast<uint32_t>(~e.header.size() & 0xFFFF));
    ZipBytes next = quote;
    next.insert(next.end(), e.header.begin(), e.header.end());
    next.insert(next.end(), following.begin(), following.end());
    following = std::move(next);
    // Member i-1 inflates to member i's header followed by member i's output, so the header is
    // prepended before the next CRC.
    content.insert(content.begin(), e.header.begin(), e.header.end());
  }
  ZipBytes archive = entries[0].header;
  archive.insert(archive.end(), following.begin(), following.end());
  // Local header offsets: each header sits after the previous one and its quote.
  std::vector<uint32_t> offsets;
  uint32_t at = 0;
  for (int i = 0; i < kMembers; ++i) {
    offsets.push_back(at);
    // Each next header lies past this header and the 5-byte stored block header that quotes it.
    at += static_cast<uint32_t>(entries[i].header.size()) + 5;
  }
  const auto directory = static_cast<uint32_t>(archive.size());
  for (int i = 0; i < kMembers; ++i) {
    const Entry& e = entries[i];
    // Central header fields; the three zero words cover the extra and comment lengths, the disk
    // number and internal attributes, and the external attributes.
    put32(archive, 0x02014b50);
    put16(archive, 20);
    put16(archive, 20);
    put16(archive, 0);
    put16(archive, 8);
    put32(archive, 0);
    put32(archive, e.crc);
    put32(archive, e.compressed);
    put32(archive, e.size);
    put16(archive, static_cast<uint32_t>(e.name.size()));
    put32(archive, 0);
    put32(archive, 0);
    put32(archive, 0);
    put32(archive, offsets[i]);
    archive.insert(archive.end(), e.name.begin(), e.name.end());
  }
  const auto directory_size = static_cast<uint32_t>(archive.size()) - directory;
  // End record: signature, disk numbers 0, entry counts, directory size and offset, no comment.
  put32(archive, 0x06054b50);
  put32(archive, 0);
  put16(archive, kMembers);
  put16(archive, kMembers);
  put32(archive, directory_size);
  put32(archive, directory);
  put16(archive, 0);

  Opened bomb(archive);
  ASSERT_EQ(bomb.status, ZipStatus::kOk);
  ASSERT_EQ(bomb.directory->size(), static_cast<size_t>(kMembers));
  uint64_t inflated = 0;
  size_t extracted = 0;
  for (size_t i = 0; i < kMembers; ++i) {
    CountingSink sink;
    const ZipStatus status = ExtractMember(bomb.source, *bomb.directory, i, {}, sink);
    if (status == ZipStatus::kOk) ++extracted;
    inflated += sink.total;
  }
  EXPECT_EQ(extracted, 1u);
  // At most the kernel's 1 MiB once plus 64 bytes per member, far below 64 full inflations.
  EXPECT_LE(inflated, (1u << 20) + kMembers * 64u);
}

TEST(ZipReader, TakesTheEndRecordNearestTheEndUnlessItsCommentIsCutAndItsDirectoryMissing) {
  // A signature inside a comment cut by the end of the file, its own comment
  // running past the end too and its directory nowhere: passed over.
  ZipArchiveLayout fake = ThreeMembers();
  // The comment carries 22 bytes shaped as an end record after the word "comment ", then 20 filler
  // bytes.
  fake.comment = "comment " +
                 std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2E\0\0\0\x4E\x61\xBC\0\xFF\x7F", 22) +
                 std::string(20, 'c');
  ZipBytes cut = BuildZip(fake).bytes;
  // Cutting 10 bytes removes the tail of the real comment; the real end record is still taken and
  // its comment reported 10 bytes short.
  cut.resize(cut.size() - 10);
  Opened past_fake(cut);
  ASSERT_EQ(past_fake.status, ZipStatus::kOk);
  EXPECT_EQ(past_fake.directory->size(), 3u);
  EXPECT_EQ(past_fake.directory->comment_length(), fake.comment.size() - 10);

  // An archive stored last in another whose comment is cut: the outer one,
  // the nearest the end, is read, not the one inside it; and when the outer
  // one's directory is damaged it is damaged, not read through the inner.
  ZipArchiveLayout inner;
  inner.members = {{.name = "inner.exe", .content = BytesOf("inner")}};
  ZipArchiveLayout outer = ThreeMembers();
  // Stored, so the inner archive's bytes, end record included, sit unchanged inside the outer
  // one's data.
  outer.members.push_back({.name = "inner.zip", .content = BuildZip(inner).bytes, .method = 0});
  outer.comment = "twenty bytes comment";
  ZipBytes bytes = BuildZip(outer).bytes;
  // "twenty bytes comment" is 20 bytes; cutting 10 leaves the 10 the comment length then reports.
  bytes.resize(bytes.size() - 10);
  Opened outer_read(bytes);
  ASSERT_EQ(outer_read.status, ZipStatus::kOk);
  ASSERT_EQ(outer_read.directory->size(), 4u);
  EXPECT_EQ(outer_read.directory->name(3), "inner.zip");
  EXPECT_EQ(outer_read.directory->comment_length(), 10u);
  outer.comment.clear();
  outer.declared_directory_offset = 1u << 20;
  // With no comment and its directory misplaced, the outer archive must be reported damaged rather
  // than read through the inner one.
  EXPECT_EQ(Opened(BuildZip(outer).bytes).status, ZipStatus::kDamagedDirectory);
}

}  // namespace
}  // namespace kv::zip
