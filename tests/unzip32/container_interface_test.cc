// The head-of-member export and the gzip and tar exports of the built
// library, on streams and archives made by gzip and GNU tar at build time
// and by the tests' own writers, from files and from memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_files.h"
#include "unzip32/container_writer.h"
#include "unzip32/unzip32_library.h"
#include "unzip32/zip_writer.h"

namespace kv::test {
namespace {

// Resolves a file name under the unzip32 test-data folder, where the archives made by gzip and GNU
// tar at build time are kept.
std::string Archive(const std::string& name) { return TestDataPath("unzip32/" + name).string(); }

// Reads the expected bytes of a member from the tarsource folder, which holds the files the
// tool-made containers were built from. Names may hold slashes, as kLongMember does.
Bytes TarSource(const std::string& name) {
  return ReadFileBytes(TestDataPath("unzip32/tarsource/" + name));
}

// The source borrows the string's buffer through c_str, so the string must outlive every use of
// the source. A temporary such as Archive(file) lasts only to the end of the full expression that
// uses it.
Unzip32Source FromFile(const std::string& path) { return Unzip32Source{path.c_str()}; }

// A memory source has no path and points at the vector's bytes, so the vector must stay alive and
// unchanged while the source is used. The name is passed when given and is null otherwise. The
// cast cuts the size to 32 bits.
Unzip32Source FromMemory(const Bytes& bytes, const char* name = nullptr) {
  return Unzip32Source{nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), name};
}

// Gives the first length bytes, or all of them when there are fewer. Asking 512 of a 3-byte member
// gives those 3 bytes, which is what a head longer than its member must equal.
Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(),
               bytes.begin() + static_cast<ptrdiff_t>(std::min(length, bytes.size())));
}

class ContainerInterface : public ::testing::Test {
 protected:
  // Every test calls into the loaded library, so a library that is not complete stops the test
  // here, with its path in the message.
  void SetUp() override {
    ASSERT_TRUE(Unzip32Library::Get().complete()) << Unzip32Library::Get().path();
  }
  // Puts the member cap back to 0 after each test, so a cap set by one test does not reach the
  // tests after it.
  void TearDown() override { Unzip32Library::Get().set_max_member_size(0); }

  // A temporary folder for the files the tests write or expect to be absent.
  TempFolder folder_;
};

// This name has 60 + 1 + 80 + 4 = 145 characters, more than the 100-byte name field of a tar
// header, so gnu.tar and pax.tar must carry it in their long-name forms.
const std::string kLongMember = std::string(60, 'd') + "/" + std::string(80, 'l') + ".txt";

// Describes one tool-made container: its file under the test data, the kind container_kind must
// report for its bytes, and the member names the listing must give, in order.
struct ToolContainer {
  const char* file;
  int kind;
  std::vector<std::string> members;  // names, each a file of tarsource/ (or a made archive)
};

// Each container is read twice, once from its file and once from its bytes in memory, and must
// give the same listing, contents and heads both ways.
TEST_F(ContainerInterface, ListsAndExtractsWhatGzipAndTarMadeFromFilesAndFromMemory) {
  const std::vector<ToolContainer> containers = {
      {"a.exe.gz", UNZIP32_KIND_GZIP, {"a.exe"}},
      {"unnamed.tgz", UNZIP32_KIND_GZIP, {"unnamed.tar"}},
      {"ustar.tar", UNZIP32_KIND_TAR, {"a.exe", "b.txt"}},
      {"gnu.tar", UNZIP32_KIND_TAR, {"a.exe", kLongMember, "b.txt"}},
      {"pax.tar", UNZIP32_KIND_TAR, {"a.exe", kLongMember, "b.txt"}},
      {"tools.tar.gz", UNZIP32_KIND_GZIP, {"tools.tar"}},
  };
  for (const ToolContainer& container : containers) {
    SCOPED_TRACE(container.file);
    const std::string path = Archive(container.file);
    const Bytes bytes = ReadFileBytes(path);
    // The kind is sniffed from the file's bytes alone, apart from its name.
    EXPECT_EQ(Unzip32Library::Get().container_kind(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<uint32_t>(bytes.size())),
              container.kind);
    // The memory source carries the path as its name, and the same member names are expected from
    // both sources, the member of unnamed.tgz included.
    for (const Unzip32Source& source : {FromFile(path), FromMemory(bytes, path.c_str())}) {
      SCOPED_TRACE(source.path != nullptr ? "file" : "memory");
      std::vector<IndexedMember> listed;
      ASSERT_EQ(ListContainer(container.kind, source, &listed), UNZIP32_OK);
      ASSERT_EQ(listed.size(), container.members.size());
      for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(container.members[i]);
        EXPECT_EQ(listed[i].name, container.members[i]);
        const Extracted extracted = ContainerToMemory(container.kind, source, listed[i].index);
        ASSERT_TRUE(extracted.ok);
        EXPECT_EQ(listed[i].size, extracted.bytes.size());
        // The gzip members other than a.exe are the tar archives unnamed.tar and tools.tar, which
        // have no file under tarsource to compare with, so only their sizes and heads are checked.
        if (container.kind == UNZIP32_KIND_TAR || listed[i].name == "a.exe") {
          EXPECT_EQ(extracted.bytes, TarSource(listed[i].name));
        }
        // For sizes past a member's length, the whole member is expected through the clamp in
        // Prefix.
        for (uint32_t size : {1u, 2u, 512u, 100'000u}) {
          EXPECT_EQ(ContainerHead(container.kind, source, listed[i].index, size),
                    Prefix(extracted.bytes, size));
        }
      }
    }
  }
}

// The gzip member is extracted to memory and then read as a tar with no file or name behind it.
TEST_F(ContainerInterface, OpensATarInsideAGzipFromMemory) {
  for (const char* file : {"unnamed.tgz", "tools.tar.gz"}) {
    SCOPED_TRACE(file);
    const Extracted tar = ContainerToMemory(UNZIP32_KIND_GZIP, FromFile(Archive(file)), 0);
    ASSERT_TRUE(tar.ok);
    const Unzip32Source inner = FromMemory(tar.bytes);
    EXPECT_EQ(Unzip32Library::Get().container_kind(reinterpret_cast<const char*>(tar.bytes.data()),
                                                   static_cast<uint32_t>(tar.bytes.size())),
              UNZIP32_KIND_TAR);
    std::vector<IndexedMember> listed;
    ASSERT_EQ(ListContainer(UNZIP32_KIND_TAR, inner, &listed), UNZIP32_OK);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0].name, "a.exe");
    EXPECT_EQ(ContainerToMemory(UNZIP32_KIND_TAR, inner, listed[0].index).bytes,
              TarSource("a.exe"));
  }
  // Decompressing unnamed.tgz must give back ustar.tar byte for byte.
  EXPECT_EQ(ContainerToMemory(UNZIP32_KIND_GZIP, FromFile(Archive("unnamed.tgz")), 0).bytes,
            ReadFileBytes(Archive("ustar.tar")));
}

// Concatenated gzip members list as one member whose size and content span all of them: here the
// bytes of b.txt followed by those of a.exe.
TEST_F(ContainerInterface, AMultiMemberGzipIsOneMemberOfEveryMembersBytes) {
  const std::string path = Archive("multi.gz");
  std::vector<IndexedMember> listed;
  ASSERT_EQ(ListContainer(UNZIP32_KIND_GZIP, FromFile(path), &listed), UNZIP32_OK);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "b.txt");  // the first member's stored name
  Bytes expected = TarSource("b.txt");
  const Bytes second = TarSource("a.exe");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(listed[0].size, expected.size());
  EXPECT_EQ(ContainerToMemory(UNZIP32_KIND_GZIP, FromFile(path), 0).bytes, expected);
}

// Each case gives the kind asked for, the bytes handed over in memory, the result ListContainer
// must return, and how many members it must list even so.
TEST_F(ContainerInterface, DamagedAndHostileContainersFailWithTheirResult) {
  const Bytes content = BytesOf("some content, some content, some content");
  struct FailureCase {
    const char* what;
    int kind;
    Bytes bytes;
    int listing;
    // Stays 0 in every case but the lying tar, which lists both of its members.
    size_t listed = 0;
  };
  // A well-formed stream of the same content; the cut-short case drops its last 5 bytes, which
  // falls inside the 8-byte trailer.
  const Bytes gzip = BuildGzip({{.content = content}});
  // The bomb is 32 MiB of zeros. The lying tar's second member declares 1 << 33 bytes, which is 8
  // GiB and needs 12 octal digits, so its size is written in base-256. That archive has no end
  // blocks and stops after the second member's padded 40 bytes.
  const std::vector<FailureCase> cases = {
      {"bad CRC", UNZIP32_KIND_GZIP, BuildGzip({{.content = content, .declared_crc = 3}}),
       UNZIP32_DAMAGED},
      {"cut short", UNZIP32_KIND_GZIP, Prefix(gzip, gzip.size() - 5), UNZIP32_DAMAGED},
      {"not gzip", UNZIP32_KIND_GZIP, content, UNZIP32_NOT_ARCHIVE},
      {"gzip bomb", UNZIP32_KIND_GZIP, BuildGzip({{.content = Bytes(32u << 20, 0)}}),
       UNZIP32_LIMIT},
      {"not tar", UNZIP32_KIND_TAR, Bytes(2048, 'x'), UNZIP32_NOT_ARCHIVE},
      {"lying tar size", UNZIP32_KIND_TAR,
       BuildTar(
           {{{.name = "a", .content = content},
             {.name = "b", .content = content, .declared_size = 1ull << 33, .base256_size = true}},
            false}),
       UNZIP32_DAMAGED, 2},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<IndexedMember> listed;
    EXPECT_EQ(ListContainer(c.kind, FromMemory(c.bytes, "x.gz"), &listed), c.listing);
    ASSERT_EQ(listed.size(), c.listed);
    // Every gzip case must also fail to extract its only member, whatever its listing result was.
    if (c.kind == UNZIP32_KIND_GZIP) {
      EXPECT_FALSE(ContainerToMemory(c.kind, FromMemory(c.bytes), 0).ok);
    } else if (c.listed > 0) {
      EXPECT_EQ(ContainerToMemory(c.kind, FromMemory(c.bytes), listed[0].index).bytes, content);
      EXPECT_EQ(listed.back().size, UINT32_MAX);  // 8 GiB declared, saturated
      // The lying member yields neither its whole nor even a 16-byte head.
      EXPECT_FALSE(ContainerToMemory(c.kind, FromMemory(c.bytes), listed.back().index).ok);
      EXPECT_TRUE(ContainerHead(c.kind, FromMemory(c.bytes), listed.back().index, 16).empty());
    }
  }
}

// A 300'000-byte member under a 100'000-byte cap: whole extraction is refused for both kinds,
// while listing the tar still succeeds.
TEST_F(ContainerInterface, TheMemberCapHoldsForContainersToo) {
  const Bytes content(300'000, 'z');
  Unzip32Library::Get().set_max_member_size(100'000);
  const Bytes gzip = BuildGzip({{.content = content}});
  const Bytes tar = BuildTar({{{.name = "big", .content = content}}});
  EXPECT_FALSE(ContainerToMemory(UNZIP32_KIND_GZIP, FromMemory(gzip), 0).ok);
  std::vector<IndexedMember> listed;
  ASSERT_EQ(ListContainer(UNZIP32_KIND_TAR, FromMemory(tar), &listed), UNZIP32_OK);
  EXPECT_FALSE(ContainerToMemory(UNZIP32_KIND_TAR, FromMemory(tar), listed[0].index).ok);
  // A head is no whole member: the cap does not stop it.
  EXPECT_EQ(ContainerHead(UNZIP32_KIND_GZIP, FromMemory(gzip), 0, 4096), Prefix(content, 4096));
  EXPECT_EQ(ContainerHead(UNZIP32_KIND_TAR, FromMemory(tar), listed[0].index, 4096),
            Prefix(content, 4096));
}

// Refused here are kinds other than gzip and tar, null arguments, a file that does not exist, and
// member indices that name nothing.
TEST_F(ContainerInterface, RefusesWhatItCannotRead) {
  const Bytes tar = BuildTar({{{.name = "a", .content = BytesOf("x")}}});
  std::vector<IndexedMember> listed;
  EXPECT_EQ(ListContainer(UNZIP32_KIND_ZIP, FromMemory(tar), &listed), UNZIP32_BAD_PARAMETERS);
  EXPECT_EQ(ListContainer(UNZIP32_KIND_NONE, FromMemory(tar), &listed), UNZIP32_BAD_PARAMETERS);
  // Null source and out-list pointers are refused before anything is read.
  EXPECT_EQ(Unzip32Library::Get().container_list(UNZIP32_KIND_TAR, nullptr, nullptr, nullptr),
            UNZIP32_BAD_PARAMETERS);
  const std::string missing = folder_.File("missing.tar");
  EXPECT_EQ(ListContainer(UNZIP32_KIND_TAR, FromFile(missing), &listed), UNZIP32_NOT_ARCHIVE);
  EXPECT_FALSE(ContainerToMemory(UNZIP32_KIND_TAR, FromMemory(tar), 5).ok);  // no header there
  // A gzip stream is one member at index 0, so index 1 names nothing, even in a valid stream with
  // empty content.
  EXPECT_FALSE(ContainerToMemory(UNZIP32_KIND_GZIP, FromMemory(BuildGzip({{}})), 1).ok);
  // Sniffing needs only the leading magic: 2 bytes for ZIP, and for gzip 3 bytes covering its
  // magic and the deflate method. MZ is recognised as no container.
  EXPECT_EQ(Unzip32Library::Get().container_kind(nullptr, 0), UNZIP32_KIND_NONE);
  EXPECT_EQ(Unzip32Library::Get().container_kind("PK", 2), UNZIP32_KIND_ZIP);
  EXPECT_EQ(Unzip32Library::Get().container_kind("\x1f\x8b\x08", 3), UNZIP32_KIND_GZIP);
  EXPECT_EQ(Unzip32Library::Get().container_kind("MZ", 2), UNZIP32_KIND_NONE);
}

// --- Heads of ZIP members -------------------------------------------------

TEST_F(ContainerInterface, AZipMembersHeadIsItsFirstBytesWhateverItsSize) {
  // ZIP heads are checked on four archive layouts. Each head must equal the same-sized prefix of
  // the member extracted whole, clamped when the member is shorter.
  for (const char* file : {"plain.zip", "zip64.zip", "streamed.zip", "descriptors.zip"}) {
    SCOPED_TRACE(file);
    std::vector<ListedMember> members;
    ASSERT_EQ(ListAsEngine(Archive(file), &members), UNZIP32_OK);
    for (uint32_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(members[i].name);
      const Extracted whole = ExtractByIndex(Archive(file), i);
      ASSERT_TRUE(whole.ok);
      for (uint32_t size : {1u, 2u, 300u, 70'000u}) {
        EXPECT_EQ(ZipHead(Archive(file), i, size), Prefix(whole.bytes, size));
      }
    }
  }
  // Encrypted: with the password only.
  EXPECT_TRUE(ZipHead(Archive("encrypted.zip"), 0, 16).empty());
  // The 16 bytes of the first member match the start of the file it was made from.
  EXPECT_EQ(ZipHead(Archive("encrypted.zip"), 0, 16, "secret"),
            Prefix(ReadFileBytes(TestDataPath("unzip32/source/a.exe")), 16));
  // An index past the last member gives an empty head.
  EXPECT_TRUE(ZipHead(Archive("plain.zip"), 99, 16).empty());
}

// Three 2 MiB members under a 1 MiB cap still give heads of 4096 bytes: one deflated, one stored
// and one with a wrong CRC.
TEST_F(ContainerInterface, AZipHeadNeedsNeitherTheCapNorTheWholeStream) {
  Bytes big(2u << 20, 0);
  // Each byte mixes its index with its 512-byte block number: for i = 513 it is (3591 + 1) mod 256
  // = 8.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  ZipArchiveLayout layout;
  // Member 2 declares a CRC-32 of 1, which a head of 4096 bytes does not check.
  layout.members = {{.name = "big.dat", .content = big},
                    {.name = "stored.dat", .content = big, .method = 0},
                    {.name = "crc.dat", .content = big, .declared_crc = 1}};
  const std::string path = folder_.File("big.zip");
  WriteFileBytes(path, BuildZip(layout).bytes);
  Unzip32Library::Get().set_max_member_size(1u << 20);
  EXPECT_FALSE(ExtractByIndex(path, 0).ok);  // over the cap whole
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ZipHead(path, i, 4096), Prefix(big, 4096));
  }
  // Asked for all of it, the member is read whole and its CRC-32 checked.
  Unzip32Library::Get().set_max_member_size(0);
  // A head of exactly the member's size gives all 2 MiB of the stored member.
  EXPECT_EQ(ZipHead(path, 1, static_cast<uint32_t>(big.size())), big);
  // Asking one byte more than the wrong-CRC member holds reads it whole, and the mismatch gives an
  // empty head.
  EXPECT_TRUE(ZipHead(path, 2, static_cast<uint32_t>(big.size()) + 1).empty());
}

}  // namespace
}  // namespace kv::test
