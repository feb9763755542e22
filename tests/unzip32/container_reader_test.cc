// The gzip and tar readers on streams and archives from the tests' own
// writers: every header form they read, and the faults of damaged and
// hostile ones, each in a table.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "reader/gzip_stream.h"
#include "reader/tar_archive.h"
#include "unzip32/container_writer.h"

namespace kv::test {
namespace {

using zip::ZipStatus;

// Returns the string's bytes without a terminating zero.
ContainerBytes Text(const std::string& text) { return ContainerBytes(text.begin(), text.end()); }

// The output is deterministic for a seed: each byte is the low 8 bits of one mt19937 draw. Such
// bytes barely compress, which the size-bound case relies on to stay below the ratio bound.
ContainerBytes RandomBytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  ContainerBytes bytes(length);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Collects every byte written to it. Write never fails, so any failure status comes from the
// reader, not the sink.
class VectorSink final : public zip::OutputSink {
 public:
  bool Write(std::span<const uint8_t> bytes) override {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  }
  ContainerBytes out;
};

// Holds the status and the output together. The output is kept on failure too, so tests can bound
// what was written before a stop.
struct Inflated {
  ZipStatus status;
  ContainerBytes bytes;
};

// Inflates a whole stream held in memory. On success and failure alike, it checks that the size
// Inflate reports equals the bytes the sink received.
Inflated InflateGzip(const ContainerBytes& stream, gzip::InflateRequest request = {}) {
  zip::MemorySource source(stream);
  VectorSink sink;
  uint64_t size = 0;
  const ZipStatus status = gzip::Inflate(source, request, sink, &size);
  EXPECT_EQ(size, sink.out.size());
  return {status, sink.out};
}

// Concatenates the parts in order, which is the output expected from a multi-member stream.
ContainerBytes Joined(const std::vector<ContainerBytes>& parts) {
  ContainerBytes all;
  for (const ContainerBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Describes one gzip stream: its members, any trailing bytes, the Inflate status, the output
// expected when that status is kOk, and the name the first member's header stores (empty when
// none).
struct GzipCase {
  const char* what;
  std::vector<GzipMemberLayout> members;
  ContainerBytes after;  // appended to the stream
  ZipStatus status;
  ContainerBytes expected;  // the output, when the status is kOk
  std::string stored_name;
};

TEST(GzipStream, InflatesEveryHeaderFormAndRefusesEveryFault) {
  const ContainerBytes one = Text("the first member's text, repeated. ");
  const ContainerBytes two = RandomBytes(70'000, 1);  // more than one inflate chunk
  // Trailing bytes are judged by how they start. 512 zero bytes, or text that is not gzip, end the
  // stream with kOk. Bytes that begin with the gzip magic and deflate method are read as a further
  // header, and its flag byte 0xFF sets reserved bits. The extra field in every-field is a
  // subfield id AB, a little-endian length of 4 and 4 data bytes. Flag 0x20 is a reserved bit.
  const std::vector<GzipCase> cases = {
      {"plain", {{.content = one}}, {}, ZipStatus::kOk, one},
      {"empty member", {{.content = {}}}, {}, ZipStatus::kOk, {}},
      {"multi-member",
       {{.content = one}, {.content = two}, {.content = {}}},
       {},
       ZipStatus::kOk,
       Joined({one, two})},
      {"stored name", {{.content = one, .name = "pest.exe"}}, {}, ZipStatus::kOk, one, "pest.exe"},
      {"every field",
       {{.content = two,
         .name = "x.bin",
         .comment = "a comment",
         .extra = Text("AB\x04\x00wxyz"),
         .header_crc = true}},
       {},
       ZipStatus::kOk,
       two,
       "x.bin"},
      {"zero padding after", {{.content = one}}, ContainerBytes(512, 0), ZipStatus::kOk, one},
      {"other bytes after", {{.content = one}}, Text("not gzip"), ZipStatus::kOk, one},
      {"bad CRC-32", {{.content = one, .declared_crc = 1}}, {}, ZipStatus::kCrcMismatch},
      {"bad length", {{.content = one, .declared_isize = 5}}, {}, ZipStatus::kSizeMismatch},
      {"bad CRC in the second member",
       {{.content = one}, {.content = two, .declared_crc = 7}},
       {},
       ZipStatus::kCrcMismatch},
      {"bad header CRC",
       {{.content = one, .header_crc = true, .declared_header_crc = 1}},
       {},
       ZipStatus::kCrcMismatch},
      {"reserved flags", {{.content = one, .more_flags = 0x20}}, {}, ZipStatus::kDamagedMember},
      {"method other than deflate",
       {{.content = one, .method = 7}},
       {},
       ZipStatus::kUnsupportedMethod},
      {"a damaged second header",
       {{.content = one}},
       Text("\x1f\x8b\x08\xff"),
       ZipStatus::kDamagedMember},
  };
  for (const GzipCase& c : cases) {
    SCOPED_TRACE(c.what);
    ContainerBytes stream = BuildGzip(c.members);
    // Trailing bytes follow all members, so they are met only after the last member's trailer.
    stream.insert(stream.end(), c.after.begin(), c.after.end());
    const Inflated inflated = InflateGzip(stream);
    EXPECT_EQ(inflated.status, c.status);
    // Output is compared only for the cases expected to succeed.
    if (c.status == ZipStatus::kOk) {
      EXPECT_EQ(inflated.bytes, c.expected);
    }
    zip::MemorySource source(stream);
    gzip::Header header;
    // The first member's header, at offset 0, is also read on its own. Cases whose fault lies in
    // that header are skipped: another method, reserved flags and a wrong header CRC. The damaged
    // second header is skipped too, since it shares the kDamagedMember status.
    if (c.status != ZipStatus::kUnsupportedMethod && c.status != ZipStatus::kDamagedMember &&
        c.members[0].declared_header_crc == std::nullopt) {
      ASSERT_EQ(gzip::ReadHeader(source, 0, &header), ZipStatus::kOk);
      EXPECT_EQ(header.stored_name, c.stored_name);
    }
  }
}

// Cuts at every length short of the whole stream must all fail. The cuts pass through the magic,
// name, comment, header CRC, deflate data and trailer.
TEST(GzipStream, EveryCutShortStreamFails) {
  const ContainerBytes stream = BuildGzip(
      {{.content = RandomBytes(5000, 2), .name = "n", .comment = "c", .header_crc = true}});
  for (size_t length = 0; length < stream.size(); ++length) {
    SCOPED_TRACE(length);
    const ContainerBytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(length));
    const ZipStatus status = InflateGzip(cut).status;
    EXPECT_NE(status, ZipStatus::kOk);
    // With fewer than the 2 magic bytes the result is kNotArchive. Longer cuts may fail with any
    // status other than kOk.
    if (length < 2) {
      EXPECT_EQ(status, ZipStatus::kNotArchive);
    }
  }
}

TEST(GzipStream, BombsStopAtTheRatioOrTheSizeBound) {
  // 64 MiB of zeros deflate to about 64 KiB: far beyond 256 to 1.
  const ContainerBytes bomb = BuildGzip({{.content = ContainerBytes(64u << 20, 0)}});
  const Inflated inflated = InflateGzip(bomb);
  EXPECT_EQ(inflated.status, ZipStatus::kInflateLimit);
  // Whatever reached the sink stays within kRatioAllowance plus kMaxRatio times the stream's
  // length.
  EXPECT_LE(inflated.bytes.size(), gzip::kRatioAllowance + gzip::kMaxRatio * bomb.size());

  // Below the ratio: the size bound holds, before the bytes past it are out.
  const ContainerBytes wide = BuildGzip({{.content = RandomBytes(3u << 20, 3)}});
  // 3 MiB of random bytes deflate to about 3 MiB, a ratio near 1, so only the max_output of 1 MiB
  // can stop them.
  gzip::InflateRequest request;
  request.max_output = 1u << 20;
  const Inflated capped = InflateGzip(wide, request);
  EXPECT_EQ(capped.status, ZipStatus::kDeclaredSizeTooLarge);
  EXPECT_LE(capped.bytes.size(), request.max_output);

  // Zeros within the allowance are no bomb.
  const ContainerBytes small = ContainerBytes(512u << 10, 0);
  EXPECT_EQ(InflateGzip(BuildGzip({{.content = small}})).status, ZipStatus::kOk);
}

// A head is the first head_bytes bytes of the content with no CRC or length check on it, so the
// wrong declared CRC still gives kOk.
TEST(GzipStream, AHeadInflatesOnlyThatFar) {
  const ContainerBytes content = RandomBytes(200'000, 4);
  // A wrong CRC cannot be seen from a head: the head is still given.
  const ContainerBytes stream = BuildGzip({{.content = content, .declared_crc = 1}});
  // 70'000 reaches past the first inflate chunk, and 0 asks for nothing and gets an empty output.
  for (const uint64_t wanted : {uint64_t{0}, uint64_t{1}, uint64_t{512}, uint64_t{70'000}}) {
    SCOPED_TRACE(wanted);
    gzip::InflateRequest request;
    request.head_bytes = wanted;
    const Inflated head = InflateGzip(stream, request);
    EXPECT_EQ(head.status, ZipStatus::kOk);
    EXPECT_EQ(head.bytes, ContainerBytes(content.begin(), content.begin() + wanted));
  }
  gzip::InflateRequest request;
  request.head_bytes = content.size() + 1;  // more than there is: the whole, checked
  EXPECT_EQ(InflateGzip(stream, request).status, ZipStatus::kCrcMismatch);
}

// The stored name wins. Without one, the name is the file's last path component, after a slash or
// a backslash. .gz is dropped and .tgz becomes .tar, in either case. A name with no such suffix,
// or one left empty by dropping it, such as .gz, is kept whole, and | is no separator.
TEST(GzipStream, NamesTheMemberAfterTheStoredNameOrTheFile) {
  struct NameCase {
    std::string stored;
    std::string file;
    std::string member;
  };
  const std::vector<NameCase> cases = {
      {"inner.exe", "/downloads/outer.gz", "inner.exe"},
      {"", "/downloads/pest.exe.gz", "pest.exe"},
      {"", "C:\\downloads\\PEST.EXE.GZ", "PEST.EXE"},
      {"", "tools.tgz", "tools.tar"},
      {"", "tools.TGZ", "tools.tar"},
      {"", "archive|member.gz", "archive|member"},
      {"", "blob", "blob"},
      {"", ".gz", ".gz"},
  };
  for (const NameCase& c : cases) {
    gzip::Header header;
    header.stored_name = c.stored;
    EXPECT_EQ(gzip::MemberName(header, c.file), c.member) << c.file;
  }
}

// --- tar -------------------------------------------------------------------

struct Listed {
  std::string name;
  ContainerBytes bytes;  // empty when the extraction failed
  // Holds the status of extracting this member by itself; it is kDamagedMember for a member whose
  // declared size passes the end.
  ZipStatus extraction = ZipStatus::kOk;
};

// Reads the archive, extracts each member into its own sink and returns the status of the read. A
// read that fails part-way may still give an archive of the members met before the fault, and
// these are listed. Without an archive object the list stays empty.
ZipStatus ListTar(const ContainerBytes& archive_bytes, std::vector<Listed>* listed) {
  listed->clear();
  zip::MemorySource source(archive_bytes);
  std::unique_ptr<tar::Archive> archive;
  const ZipStatus status = tar::Archive::Read(source, tar::Limits{}, &archive);
  if (!archive) return status;
  for (size_t i = 0; i < archive->size(); ++i) {
    VectorSink sink;
    Listed member{std::string(archive->name(i))};
    member.extraction = tar::ExtractMember(source, *archive, i, {}, sink);
    if (member.extraction == ZipStatus::kOk) member.bytes = sink.out;
    // Reached again from its own headers alone, as extraction by index does.
    std::unique_ptr<tar::Archive> entry;
    // Each member is read again from its header_offset and must give one entry with the same name
    // and data offset. For names from a GNU long-name or pax entry, this holds only if
    // header_offset is where those entries begin.
    EXPECT_EQ(
        tar::Archive::ReadEntry(source, tar::Limits{}, archive->member(i).header_offset, &entry),
        ZipStatus::kOk);
    if (entry) {
      EXPECT_EQ(entry->size(), 1u);
      if (entry->size() == 1) {
        EXPECT_EQ(entry->name(0), archive->name(i));
        EXPECT_EQ(entry->member(0).data_offset, archive->member(i).data_offset);
      }
    }
    listed->push_back(member);
  }
  return status;
}

using Format = TarEntryLayout::Format;

// Describes one tar layout, the status Read must give, and the names it lists, in order.
struct TarCase {
  const char* what;
  TarLayout layout;
  ZipStatus status;
  std::vector<std::string> names;  // the members listed, in order
  // Index of a member whose extraction fails as damaged; -1 none.
  int damaged = -1;
};

// Only regular and contiguous files are listed. Other types are stepped over with their data, and
// listing goes on after them.
TEST(TarArchive, ListsRegularFilesOfEveryHeaderFormAndSkipsTheRest) {
  const ContainerBytes a = Text("member a");
  const ContainerBytes b = RandomBytes(1500, 5);
  // 150 + 1 + 120 + 4 = 275 characters, longer than the 100-byte name field and the 155-byte
  // prefix together.
  const std::string long_name = std::string(150, 'n') + "/" + std::string(120, 'm') + ".exe";
  // In the GNU form the prefix bytes are not joined to the name. A pax size of 1500 overrides a
  // header size of 0, and pax records apply to the next entry only. The hard link and folder
  // declare 4096 and 1024 bytes but carry none, so listing the members after them shows those
  // sizes are not skipped as data. A bad checksum ends the listing where it stands, and with no
  // ustar magic the bytes are no tar at all. The last pax record declares 99 bytes where its data
  // holds 10.
  const std::vector<TarCase> cases = {
      {"ustar",
       {{{.name = "a.exe", .content = a}, {.name = "b.bin", .content = b}}},
       ZipStatus::kOk,
       {"a.exe", "b.bin"}},
      {"ustar prefix",
       {{{.name = "b.bin", .content = b, .prefix = "some/folder"}}},
       ZipStatus::kOk,
       {"some/folder/b.bin"}},
      {"old tar without magic",
       {{{.name = "a.exe", .content = a, .format = Format::kV7},
         {.name = "b.bin", .content = b, .type = '\0', .format = Format::kV7}}},
       ZipStatus::kOk,
       {"a.exe", "b.bin"}},
      {"GNU long name",
       {{{.name = "cut", .content = a, .format = Format::kGnu, .long_name = long_name},
         {.name = "b.bin", .content = b, .format = Format::kGnu}}},
       ZipStatus::kOk,
       {long_name, "b.bin"}},
      {"GNU form keeps no prefix",
       {{{.name = "b.bin", .content = b, .format = Format::kGnu, .prefix = "atime here"}}},
       ZipStatus::kOk,
       {"b.bin"}},
      {"pax path and size",
       {{{.name = "cut",
          .content = b,
          .pax = {{"path", long_name}, {"size", "1500"}},
          .declared_size = 0},
         {.name = "a.exe", .content = a}}},
       ZipStatus::kOk,
       {long_name, "a.exe"}},
      {"pax records for one entry only",
       {{{.name = "first", .content = a, .pax = {{"path", "renamed"}}},
         {.name = "second", .content = a}}},
       ZipStatus::kOk,
       {"renamed", "second"}},
      {"base-256 size",
       {{{.name = "b.bin", .content = b, .base256_size = true}}},
       ZipStatus::kOk,
       {"b.bin"}},
      {"GNU sparse skipped",
       {{{.name = "sparse",
          .content = b,
          .type = 'S',
          .format = Format::kGnu,
          .sparse_extensions = 2},
         {.name = "a.exe", .content = a}}},
       ZipStatus::kOk,
       {"a.exe"}},
      {"pax sparse skipped",
       {{{.name = "GNUSparseFile.0/sparse",
          .content = b,
          .pax = {{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}}},
         {.name = "a.exe", .content = a}}},
       ZipStatus::kOk,
       {"a.exe"}},
      {"links, folders, devices, FIFOs and contiguous files",
       {{{.name = "hard", .type = '1', .declared_size = 4096},
         {.name = "soft", .type = '2'},
         {.name = "char", .type = '3'},
         {.name = "block", .type = '4'},
         {.name = "folder/", .type = '5', .declared_size = 1024},
         {.name = "fifo", .type = '6'},
         {.name = "contiguous", .content = a, .type = '7'},
         {.name = "dumpdir", .content = b, .type = 'D', .format = Format::kGnu},
         {.name = "global", .content = Text("9 a=bcd\n"), .type = 'g'},
         {.name = "b.bin", .content = b}}},
       ZipStatus::kOk,
       {"contiguous", "b.bin"}},
      {"no end blocks", {{{.name = "a.exe", .content = a}}, false}, ZipStatus::kOk, {"a.exe"}},
      {"a size past the end",
       {{{.name = "a.exe", .content = a},
         {.name = "liar", .content = b, .declared_size = 1u << 30}},
        false},
       ZipStatus::kDamagedDirectory,
       {"a.exe", "liar"},
       1},
      {"a bad checksum after the first",
       {{{.name = "a.exe", .content = a}, {.name = "bad", .content = b, .declared_checksum = 1}}},
       ZipStatus::kDamagedDirectory,
       {"a.exe"}},
      {"bad checksum first",
       {{{.name = "bad", .content = b, .declared_checksum = 1}}},
       ZipStatus::kDamagedDirectory,
       {}},
      {"bad checksum first, no magic",
       {{{.name = "bad", .content = b, .format = Format::kV7, .declared_checksum = 1}}},
       ZipStatus::kNotArchive,
       {}},
      {"a pax record longer than its header",
       {{{.name = "a.exe", .content = a},
         {.name = "x", .content = Text("99 path=p\n"), .type = 'x'},
         {.name = "b.bin", .content = b}}},
       ZipStatus::kDamagedDirectory,
       {"a.exe"}},
  };
  for (const TarCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Listed> listed;
    EXPECT_EQ(ListTar(BuildTar(c.layout), &listed), c.status);
    ASSERT_EQ(listed.size(), c.names.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      EXPECT_EQ(listed[i].name, c.names[i]);
      // The damaged member is still listed by name, but its extraction fails and leaves no bytes
      // to compare.
      if (static_cast<int>(i) == c.damaged) {
        EXPECT_EQ(listed[i].extraction, ZipStatus::kDamagedMember);
        continue;
      }
      EXPECT_EQ(listed[i].extraction, ZipStatus::kOk);
      // The content of the entry that carried this name.
      for (const TarEntryLayout& entry : c.layout.entries) {
        // Builds the name a reader should show for this entry: the GNU long name, else a ustar
        // prefix joined to the name by a slash, else the bare name. GNU and V7 headers join no
        // prefix.
        const std::string shown = entry.long_name ? *entry.long_name
                                  : !entry.prefix.empty() && entry.format == Format::kUstar
                                      ? entry.prefix + "/" + entry.name
                                      : entry.name;
        bool named = shown == c.names[i];
        // A pax path also names the entry, so the pax cases find their content through it.
        for (const auto& [key, value] : entry.pax)
          named = named || (key == "path" && value == c.names[i]);
        if (named) {
          EXPECT_EQ(listed[i].bytes, entry.content);
        }
      }
    }
  }
}

// Recognition looks at one 512-byte header block. A valid checksum passes even without magic,
// while a block one byte short, an all-zero block and random bytes do not.
TEST(TarArchive, RecognisedByMagicOrChecksumNotByName) {
  const ContainerBytes ustar = BuildTar({{{.name = "a", .content = Text("x")}}});
  const ContainerBytes old =
      BuildTar({{{.name = "a", .content = Text("x"), .format = Format::kV7}}});
  auto head = [](const ContainerBytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  EXPECT_TRUE(tar::LooksLikeTar(head(ustar)));
  EXPECT_TRUE(tar::LooksLikeTar(head(old)));
  EXPECT_FALSE(tar::LooksLikeTar(head(old).substr(0, 511)));
  EXPECT_FALSE(tar::LooksLikeTar(std::string(512, '\0')));
  const ContainerBytes noise = RandomBytes(512, 6);
  EXPECT_FALSE(tar::LooksLikeTar(head(noise)));
  std::vector<Listed> listed;
  EXPECT_EQ(ListTar(noise, &listed), ZipStatus::kNotArchive);
  // Twenty all-zero blocks are end markers only and make no archive; empty input makes none
  // either.
  EXPECT_EQ(ListTar(ContainerBytes(10240, 0), &listed), ZipStatus::kNotArchive);
  EXPECT_EQ(ListTar({}, &listed), ZipStatus::kNotArchive);
}

// Builds an archive with a long name, a pax entry and a sparse entry with one extension block,
// then cuts it every 7 bytes so the cuts land in headers, records and data alike.
TEST(TarArchive, EveryCutShortArchiveIsReadWithinItsBytes) {
  const ContainerBytes whole = BuildTar(
      {{{.name = "a.exe", .content = RandomBytes(700, 7), .long_name = std::string(200, 'l')},
        {.name = "p", .content = RandomBytes(100, 8), .pax = {{"path", "pax path"}}},
        {.name = "s",
         .content = RandomBytes(600, 9),
         .type = 'S',
         .format = Format::kGnu,
         .sparse_extensions = 1},
        {.name = "b.bin", .content = RandomBytes(1030, 10)}}});
  for (size_t length = 0; length <= whole.size(); length += 7) {
    SCOPED_TRACE(length);
    std::vector<Listed> listed;
    const ContainerBytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    ListTar(cut, &listed);  // the sanitizers and the bounds of MemorySource watch
    // Whatever status a cut gives, any member that extracted must have a name.
    for (const Listed& member : listed) {
      if (member.extraction == ZipStatus::kOk) {
        EXPECT_FALSE(member.name.empty());
      }
    }
  }
}

// Bounds refuse in two ways: too many members gives no archive object at all, while too much
// metadata gives an archive with no members.
TEST(TarArchive, BoundsRefuseTheArchiveWhole) {
  TarLayout many;
  for (int i = 0; i < 5; ++i) many.entries.push_back({.name = std::to_string(i)});
  const ContainerBytes bytes = BuildTar(many);
  zip::MemorySource source(bytes);
  std::unique_ptr<tar::Archive> archive;
  tar::Limits limits;
  // Five entries against a limit of 4.
  limits.max_members = 4;
  EXPECT_EQ(tar::Archive::Read(source, limits, &archive), ZipStatus::kTooManyMembers);
  EXPECT_EQ(archive, nullptr);
  // The limits go back to their defaults so the member limit of 4 does not apply to the next read.
  limits = tar::Limits{};
  limits.max_meta_bytes = 100;
  // The long name's 200 characters plus its terminating zero make 201 metadata bytes, over the
  // limit of 100.
  const ContainerBytes long_named =
      BuildTar({{{.name = "a", .content = Text("x"), .long_name = std::string(200, 'l')}}});
  zip::MemorySource long_source(long_named);
  EXPECT_EQ(tar::Archive::Read(long_source, limits, &archive), ZipStatus::kDamagedDirectory);
  EXPECT_EQ(archive->size(), 0u);
}

TEST(TarArchive, AHeadReadsOnlyThatFarAndTheCapHoldsForWholeMembers) {
  const ContainerBytes content = RandomBytes(5000, 11);
  const ContainerBytes bytes = BuildTar({{{.name = "a", .content = content}}});
  zip::MemorySource source(bytes);
  std::unique_ptr<tar::Archive> archive;
  ASSERT_EQ(tar::Archive::Read(source, tar::Limits{}, &archive), ZipStatus::kOk);
  VectorSink head;
  tar::ExtractRequest request;
  // A 100-byte head is not held to a max_size of 1000, though the member has 5000 bytes.
  request.head_bytes = 100;
  request.max_size = 1000;
  EXPECT_EQ(tar::ExtractMember(source, *archive, 0, request, head), ZipStatus::kOk);
  EXPECT_EQ(head.out, ContainerBytes(content.begin(), content.begin() + 100));
  VectorSink whole;
  // Asking for every byte makes this a whole member of 5000 bytes, over max_size, and the refusal
  // leaves the sink empty.
  request.head_bytes = UINT64_MAX;
  EXPECT_EQ(tar::ExtractMember(source, *archive, 0, request, whole),
            ZipStatus::kDeclaredSizeTooLarge);
  EXPECT_TRUE(whole.out.empty());
}

}  // namespace
}  // namespace kv::test
