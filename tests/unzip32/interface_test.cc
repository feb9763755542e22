// The unzip library through its exports, called the way the engine calls
// them, on archives made by Info-ZIP zip and Python's zipfile at build time
// and on hand-made hostile ones.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_files.h"
#include "unzip32/unzip32_library.h"
#include "unzip32/zip_writer.h"

namespace kv::test {
namespace {
namespace fs = std::filesystem;

// Builds the path of a file in the unzip32 test data folder and returns it as the string the
// export wrappers take.
std::string Archive(const std::string& name) { return TestDataPath("unzip32/" + name).string(); }

// Reads the source file a tool-made archive was built from, so extracted bytes, listed sizes and
// CRCs are checked against the original and not against the archive.
Bytes SourceFile(const std::string& name) {
  return ReadFileBytes(TestDataPath("unzip32/source/" + name));
}

// zlib CRC-32 of the whole buffer, seeded with crc32(0, nullptr, 0); an empty buffer gives 0, the
// CRC a folder entry is expected to list.
uint32_t Crc(const Bytes& bytes) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

class Unzip32Interface : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test needs the library with all its exports resolved; a failure here stops the test
    // and prints the path that was tried.
    ASSERT_TRUE(Unzip32Library::Get().complete()) << Unzip32Library::Get().path();
  }

  // Writes a hand-made archive into the test's folder.
  std::string Write(const ZipArchiveLayout& layout, const std::string& name = "made.zip") {
    // Each test has its own TempFolder, so the default name cannot clash between tests, and a
    // second Write under the same name replaces the file at the same path.
    const std::string path = folder_.File(name);
    WriteFileBytes(path, BuildZip(layout).bytes);
    return path;
  }

  TempFolder folder_;
};

// What zip and zipfile put in each archive, in directory order.
struct ToolArchive {
  const char* file;
  // Member names in central directory order; a trailing slash marks a folder entry.
  std::vector<std::string> members;
  // When set, every member of the archive is expected to be encrypted with the password "secret".
  bool encrypted = false;
};

const std::vector<ToolArchive>& ToolArchives() {
  // Built once on the first call and shared by each test that walks the tool-made archives.
  static const std::vector<ToolArchive> archives = {
      {"plain.zip", {"a.exe", "b.txt", "sub/", "sub/c.gif", "empty.dat"}},
      {"encrypted.zip", {"a.exe", "b.txt"}, true},
      {"zip64.zip", {"a.exe", "b.txt"}},
      {"commented.zip", {"b.txt"}},
      {"streamed.zip", {"a.exe", "b.txt"}},
      {"prefixed.zip", {"a.exe", "b.txt", "sub/", "sub/c.gif", "empty.dat"}},
      {"descriptors.zip", {"b.txt", "a.exe"}},
      {"forced64.zip", {"b.txt"}},
  };
  return archives;
}

TEST_F(Unzip32Interface, ListsToolMadeArchivesInDirectoryOrderWithEveryArgument) {
  for (const ToolArchive& archive : ToolArchives()) {
    SCOPED_TRACE(archive.file);
    std::vector<ListedMember> listed;
    Unzip32Callbacks callbacks{};
    ASSERT_EQ(ListAsEngine(Archive(archive.file), &listed, &callbacks), UNZIP32_OK);
    ASSERT_EQ(listed.size(), archive.members.size());
    EXPECT_EQ(callbacks.memberCount, archive.members.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const ListedMember& member = listed[i];
      SCOPED_TRACE(member.name);
      EXPECT_EQ(member.name, archive.members[i]);
      // A trailing slash marks a folder, which the listing must flag with '/'; files get a space.
      const bool folder = member.name.back() == '/';
      EXPECT_EQ(member.marker, folder ? '/' : ' ');
      // A folder has no content, so its expected size is 0 and its expected CRC is that of an
      // empty buffer, 0.
      const Bytes content = folder ? Bytes{} : SourceFile(member.name);
      EXPECT_EQ(member.size, content.size());
      EXPECT_EQ(member.crc, Crc(content));
      EXPECT_EQ(member.encrypted, archive.encrypted ? 1 : 0);
      // rfind at position 0 is a prefix test: the method text must be "Stored" or begin with
      // "Defl:".
      EXPECT_TRUE(member.method == "Stored" || member.method.rfind("Defl:", 0) == 0)
          << member.method;
      EXPECT_GE(member.year, 1980u);
      EXPECT_TRUE(member.month >= 1 && member.month <= 12 && member.day >= 1 && member.day <= 31);
      EXPECT_LE(member.percent_saved, 100u);
    }
  }
  // A separate listing of commented.zip checks the archive-wide values passed to the callbacks,
  // which the loop above leaves alone.
  std::vector<ListedMember> listed;
  Unzip32Callbacks callbacks{};
  ASSERT_EQ(ListAsEngine(Archive("commented.zip"), &listed, &callbacks), UNZIP32_OK);
  EXPECT_EQ(callbacks.commentLength, 60000);
  EXPECT_EQ(callbacks.totalUncompressed, 22000u);
  EXPECT_GT(listed[0].percent_saved, 90u);  // repeated text deflates well
}

TEST_F(Unzip32Interface, ExtractsEveryMemberOfToolMadeArchivesToMemory) {
  for (const ToolArchive& archive : ToolArchives()) {
    SCOPED_TRACE(archive.file);
    // An unencrypted archive gets the empty password, the one the engine passes when it has none.
    const char* password = archive.encrypted ? "secret" : "";
    for (uint32_t i = 0; i < archive.members.size(); ++i) {
      const std::string& name = archive.members[i];
      SCOPED_TRACE(name);
      const Bytes content = name.back() == '/' ? Bytes{} : SourceFile(name);
      // Each member is extracted twice, by name and by its directory index; both must give the
      // source bytes.
      const Extracted by_name = ExtractByName(Archive(archive.file), name, password);
      EXPECT_TRUE(by_name.ok);
      EXPECT_EQ(by_name.bytes, content);
      const Extracted by_index = ExtractByIndex(Archive(archive.file), i, password);
      EXPECT_TRUE(by_index.ok);
      EXPECT_EQ(by_index.bytes, content);
    }
  }
}

TEST_F(Unzip32Interface, EncryptedMembersFailWithTheEnginesEmptyPassword) {
  for (const char* name : {"a.exe", "b.txt"}) {
    SCOPED_TRACE(name);
    // Drains the queries left by earlier calls, so the check below sees only this extraction's.
    TakePasswordQueries();
    EXPECT_FALSE(ExtractByName(Archive("encrypted.zip"), name, "").ok);
    // An empty password makes the library ask for one exactly once, naming the member, and the
    // extraction still fails.
    EXPECT_EQ(TakePasswordQueries(), std::vector<std::string>{name});
    EXPECT_FALSE(ExtractByName(Archive("encrypted.zip"), name, "wrong").ok);
    EXPECT_EQ(ExtractByName(Archive("encrypted.zip"), name, "secret").bytes, SourceFile(name));
  }
}

struct Indexed {
  uint32_t index;
  uint32_t size;
  std::string name;
};

// Callback for list_indexed; the name is copied with its explicit length, so embedded bytes are
// kept and no terminating zero is relied on.
void UNZIP32_CALL CollectIndexed(void* context, uint32_t index, uint32_t size, const char* name,
                                 uint32_t length) {
  static_cast<std::vector<Indexed>*>(context)->push_back({index, size, std::string(name, length)});
}

TEST_F(Unzip32Interface, NamesPickExactThenIgnoringCaseAndIndexesReachEveryTwin) {
  const std::string names = Archive("names.zip");
  auto text = [](int i) { return BytesOf("member " + std::to_string(i)); };
  // names.zip holds "a.exe" at both index 0 and index 2 and "A.EXE" at index 1: an exact name
  // wins, the first of two twins wins, and "A.exe", which matches nothing exactly, falls back to
  // the first case-insensitive match, index 0.
  EXPECT_EQ(ExtractByName(names, "a.exe").bytes, text(0));
  EXPECT_EQ(ExtractByName(names, "A.EXE").bytes, text(1));
  EXPECT_EQ(ExtractByName(names, "A.exe").bytes, text(0));
  EXPECT_EQ(ExtractByName(names, "BACK\\SLASH.TXT").bytes, text(4));
  // The asterisk is taken as a literal character, so no member matches.
  EXPECT_FALSE(ExtractByName(names, "a.*").ok) << "no wildcards";
  EXPECT_FALSE(ExtractByName(names, "missing").ok);

  std::vector<Indexed> indexed;
  ASSERT_EQ(Unzip32Library::Get().list_indexed(names.c_str(), CollectIndexed, &indexed),
            UNZIP32_OK);
  ASSERT_EQ(indexed.size(), 8u);
  for (uint32_t i = 0; i < indexed.size(); ++i) {
    EXPECT_EQ(indexed[i].index, i);
    const bool folder = indexed[i].name.back() == '/';
    // Member i holds the text "member i", so its listed size is that text's length; a folder lists
    // 0 and extracts to nothing.
    EXPECT_EQ(indexed[i].size, folder ? 0u : text(static_cast<int>(i)).size());
    EXPECT_EQ(ExtractByIndex(names, i).bytes, folder ? Bytes{} : text(static_cast<int>(i)));
  }
  EXPECT_EQ(indexed[2].name, "a.exe");
  EXPECT_EQ(indexed[3].name, "dir with space/\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ(indexed[6].name.size(), 65535u);
  // Index 8 is one past the last of the eight members.
  EXPECT_FALSE(ExtractByIndex(names, 8).ok);

  std::vector<ListedMember> listed;
  ASSERT_EQ(ListAsEngine(names, &listed), UNZIP32_OK);
  // The 65535-byte name must reach the engine listing as long as the indexed listing reports it.
  EXPECT_EQ(listed[6].name, indexed[6].name) << "names are listed whole";
}

TEST_F(Unzip32Interface, ListingFailsAndListsNothingWhenTheDirectoryCannotBeRead) {
  ZipArchiveLayout three;
  three.members = {{.name = "a", .content = BytesOf("aaa")},
                   {.name = "b", .content = BytesOf("bbb")}};
  ZipArchiveLayout past_end = three;
  // Points the directory 1 MiB into a file far smaller than that.
  past_end.declared_directory_offset = 1u << 20;
  ZipArchiveLayout too_many;
  too_many.zip64_end = true;  // the count does not fit the 16-bit field
  // The loop writes 100001 members, 0 through 100000, one more than the limit the case name
  // states; a count that large does not fit the end record's 16-bit field, hence the ZIP64 end
  // record.
  for (int i = 0; i <= 100000; ++i)
    too_many.members.push_back({.name = std::to_string(i), .method = 0});
  struct Case {
    const char* what;
    std::string path;
    int expected;
  };
  WriteFileBytes(folder_.File("text.zip"), BytesOf("not an archive at all"));
  WriteFileBytes(folder_.File("pk.zip"), BytesOf("PK"));
  // Each failing case must also leave the listing empty and make extraction of index 0 fail.
  const std::vector<Case> cases = {
      {"missing file", folder_.File("missing.zip"), UNZIP32_NOT_ARCHIVE},
      {"text", folder_.File("text.zip"), UNZIP32_NOT_ARCHIVE},
      {"only PK", folder_.File("pk.zip"), UNZIP32_NOT_ARCHIVE},
      {"a folder", folder_.path().string(), UNZIP32_NOT_ARCHIVE},
      {"directory past the end", Write(past_end, "past.zip"), UNZIP32_DAMAGED},
      {"more than 100,000 members", Write(too_many, "many.zip"), UNZIP32_LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ListedMember> listed;
    EXPECT_EQ(ListAsEngine(c.path, &listed), c.expected);
    EXPECT_TRUE(listed.empty());
    EXPECT_FALSE(ExtractByIndex(c.path, 0).ok);
  }
  std::vector<ListedMember> listed;
  // An archive with no members lists successfully and yields nothing.
  EXPECT_EQ(ListAsEngine(Write({}, "empty.zip"), &listed), UNZIP32_OK);
  EXPECT_TRUE(listed.empty());
}

TEST_F(Unzip32Interface, ExtractionToMemoryStopsBombsAndHonoursTheSizeCap) {
  ZipArchiveLayout layout;
  // The bomb inflates to 64 MiB while its headers declare 4096 bytes; its neighbour holds 5000
  // ordinary bytes.
  layout.members = {{.name = "bomb.exe", .content = Bytes(64u << 20, 0), .declared_size = 4096},
                    {.name = "fine.exe", .content = Bytes(5000, 'f')}};
  const std::string path = Write(layout);
  EXPECT_FALSE(ExtractByName(path, "bomb.exe").ok);

  const auto set_cap = Unzip32Library::Get().set_max_member_size;
  // set_max_member_size returns the previous cap, so each call also checks the one before: the
  // default 256 MiB, then 4999, then 5000, and after a 0 the default again.
  EXPECT_EQ(set_cap(4999), 256u << 20);
  // A cap of 4999 refuses the 5000-byte member and a cap of 5000 lets it through, so a member
  // exactly at the cap is allowed.
  EXPECT_FALSE(ExtractByName(path, "fine.exe").ok);
  EXPECT_EQ(set_cap(5000), 4999u);
  EXPECT_TRUE(ExtractByName(path, "fine.exe").ok);
  EXPECT_EQ(set_cap(0), 5000u);
  EXPECT_EQ(set_cap(0), 256u << 20) << "0 restores the default";
}

TEST_F(Unzip32Interface, ADamagedMemberDoesNotHideItsNeighbours) {
  ZipArchiveLayout layout;
  // b.exe declares a wrong CRC and c.exe the unknown method 99; a.exe and d.exe on either side
  // must still list and extract intact.
  layout.members = {{.name = "a.exe", .content = Bytes(3000, 'a')},
                    {.name = "b.exe", .content = Bytes(3000, 'b'), .declared_crc = 1},
                    {.name = "c.exe", .content = Bytes(3000, 'c'), .method = 99},
                    {.name = "d.exe", .content = Bytes(3000, 'd')}};
  const std::string path = Write(layout);
  std::vector<ListedMember> listed;
  ASSERT_EQ(ListAsEngine(path, &listed), UNZIP32_OK);
  ASSERT_EQ(listed.size(), 4u);
  // An unknown method is listed as "Unk:" followed by its number.
  EXPECT_EQ(listed[2].method, "Unk:99");
  EXPECT_EQ(ExtractByName(path, "a.exe").bytes, Bytes(3000, 'a'));
  EXPECT_FALSE(ExtractByName(path, "b.exe").ok);
  EXPECT_FALSE(ExtractByName(path, "c.exe").ok);
  EXPECT_EQ(ExtractByName(path, "d.exe").bytes, Bytes(3000, 'd'));
}

TEST_F(Unzip32Interface, ExtractsOneMemberIntoTheFolderUnderItsStoredName) {
  const fs::path out = folder_.path() / "out";
  fs::create_directory(out);
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"sub/c.gif"}, out.string()), UNZIP32_OK);
  EXPECT_EQ(ReadFileBytes(out / "sub" / "c.gif"), SourceFile("sub/c.gif"));
  // "B.TXT" finds b.txt ignoring case, and the file is written under the name stored in the
  // archive, not the name asked for.
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"B.TXT"}, out.string()), UNZIP32_OK);
  EXPECT_EQ(ReadFileBytes(out / "b.txt"), SourceFile("b.txt"));
  EXPECT_FALSE(fs::exists(out / "a.exe")) << "only the member named";
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"nothing"}, out.string()), UNZIP32_NO_MATCH);
  // No password is given, so the encrypted member fails, and no partial file may stay behind.
  EXPECT_EQ(ExtractToFolder(Archive("encrypted.zip"), {"a.exe"}, out.string()),
            UNZIP32_BAD_PASSWORD);
  EXPECT_FALSE(fs::exists(out / "a.exe")) << "a failed member leaves no file";
}

TEST_F(Unzip32Interface, RefusesEveryNameThatCouldWriteOutsideTheFolder) {
  // Parent steps, absolute paths and drive letters in both slash forms, a dotted name before a
  // backslash, a parent step followed by a space, and a colon-separated name; each must be
  // refused.
  const std::vector<std::string> names = {
      "../evil.txt", "..\\evil.txt",  "/abs.txt",       "\\abs.txt",         "C:/drive.txt",
      "C:drive.txt", "c:\\drive.txt", "a/../../up.txt", "a\\..\\..\\up.txt", "a/b/../../../up.txt",
      "sub/..",      "...\\up.txt",   ".. /up.txt",     "x:stream",
  };
  ZipArchiveLayout layout;
  for (const std::string& name : names)
    layout.members.push_back({.name = name, .content = BytesOf("pest")});
  const std::string path = Write(layout);
  const fs::path out = folder_.path() / "deep" / "out";
  fs::create_directories(out);
  for (const std::string& name : names) {
    EXPECT_EQ(ExtractToFolder(path, {name}, out.string()), UNZIP32_UNSAFE_NAME) << name;
  }
  // An empty list asks for every member, and the whole request is refused.
  EXPECT_EQ(ExtractToFolder(path, {}, out.string()), UNZIP32_UNSAFE_NAME) << "all at once";
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
    found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  // After all the refusals the temporary folder may hold only the folders the test made and the
  // archive itself; any file written by an extraction would show up here.
  EXPECT_EQ(found, (std::vector<fs::path>{folder_.path() / "deep", out, fs::path(path)}));
}

#if !defined(_WIN32)
TEST_F(Unzip32Interface, DoesNotFollowALinkInsideTheFolder) {
  const fs::path out = folder_.path() / "out";
  const fs::path outside = folder_.path() / "outside";
  fs::create_directories(out);
  fs::create_directories(outside);
  // sub inside the output folder is a link to a folder outside it; extracting sub/c.gif through it
  // must be refused.
  fs::create_directory_symlink(outside, out / "sub");
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"sub/c.gif"}, out.string()),
            UNZIP32_UNSAFE_NAME);
  // A file link standing where b.txt would go must not be written through either.
  fs::create_symlink(outside / "target", out / "b.txt");
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"b.txt"}, out.string()), UNZIP32_UNSAFE_NAME);
  EXPECT_TRUE(fs::is_empty(outside));
}
#endif

TEST_F(Unzip32Interface, ReplacesAnExistingFileOnlyWhenTheQueryAgrees) {
  const fs::path out = folder_.path() / "out";
  fs::create_directory(out);
  const Bytes old = BytesOf("old");
  WriteFileBytes(out / "b.txt", old);
  // The last argument is the answer the overwrite query gets: 0 keeps the existing file, -1 (no
  // query answer) keeps it too, 1 replaces it.
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"b.txt"}, out.string(), 0), UNZIP32_SKIPPED);
  EXPECT_EQ(ReadFileBytes(out / "b.txt"), old);
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"b.txt"}, out.string(), -1), UNZIP32_SKIPPED)
      << "no query: keep";
  EXPECT_EQ(ReadFileBytes(out / "b.txt"), old);
  EXPECT_EQ(ExtractToFolder(Archive("plain.zip"), {"b.txt"}, out.string(), 1), UNZIP32_OK);
  EXPECT_EQ(ReadFileBytes(out / "b.txt"), SourceFile("b.txt"));
}

TEST_F(Unzip32Interface, ARewrittenArchiveIsReadAgain) {
  ZipArchiveLayout first;
  first.members = {{.name = "one.exe", .content = BytesOf("first")}};
  ZipArchiveLayout second;
  // two.exe has no content; the second archive differs from the first in member count and in
  // one.exe's bytes.
  second.members = {{.name = "one.exe", .content = BytesOf("second!")}, {.name = "two.exe"}};
  const std::string path = Write(first);
  std::vector<ListedMember> listed;
  ASSERT_EQ(ListAsEngine(path, &listed), UNZIP32_OK);
  EXPECT_EQ(ExtractByName(path, "one.exe").bytes, BytesOf("first"));
  // Same default name, so the file at path is replaced; the listing after it must show the new
  // directory and the new bytes.
  Write(second);
  ASSERT_EQ(ListAsEngine(path, &listed), UNZIP32_OK);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(ExtractByName(path, "one.exe").bytes, BytesOf("second!"));
}

// Lists `path` and extracts from it as the engine does: every name listed in
// order, the members given extracted with their bytes, the others failing.
void ExpectReadAsOtherReaders(const std::string& path, const std::vector<std::string>& names,
                              const std::vector<std::pair<std::string, Bytes>>& extracted,
                              const std::vector<std::string>& failing) {
  std::vector<ListedMember> listed;
  ASSERT_EQ(ListAsEngine(path, &listed), UNZIP32_OK);
  ASSERT_EQ(listed.size(), names.size());
  // The names must match one by one in directory order, not merely as a set.
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(listed[i].name, names[i]);
  for (const auto& [name, content] : extracted) {
    const Extracted got = ExtractByName(path, name);
    EXPECT_TRUE(got.ok) << name;
    EXPECT_EQ(got.bytes, content) << name;
  }
  // Each name here must fail to extract, by name.
  for (const std::string& name : failing) EXPECT_FALSE(ExtractByName(path, name).ok) << name;
}

// The reader's table of archives that other readers read, through the
// exports; the one rewritten in place, at its size and with its modification
// time set back, is read again, not served from the cache.
TEST_F(Unzip32Interface, ReadsWhatOtherReadersReadAndSeesARewriteInPlace) {
  // Counter that gives each case its own file name.
  int n = 0;
  for (const TolerantCase& c : TolerantCases()) {
    SCOPED_TRACE(c.what);
    const std::string path = folder_.File("tolerant" + std::to_string(n++) + ".zip");
    WriteFileBytes(path, c.bytes);
    ExpectReadAsOtherReaders(path, c.listed, c.extracted, c.failing);
    // Only cases that carry rewritten bytes go on to the in-place check.
    if (c.rewritten.empty()) continue;
    // The rewrite must be exactly as long as the original so the file size stays the same.
    ASSERT_EQ(c.rewritten.size(), c.bytes.size());
    const fs::file_time_type modified = fs::last_write_time(path);
    // Past the tick of the clock the file system stamps times with, so that
    // the change time the rewrite leaves differs from the first one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
      // Opened for reading and writing so the file is not truncated; the write replaces its bytes
      // from the start.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.write(reinterpret_cast<const char*>(c.rewritten.data()),
                 static_cast<std::streamsize>(c.rewritten.size()));
      ASSERT_TRUE(file.good());
    }
    // With the old modification time restored and the size unchanged, only the content and the
    // change time show the file is new; the next read must still see the rewritten bytes.
    fs::last_write_time(path, modified);
    ASSERT_EQ(fs::last_write_time(path), modified);
    ASSERT_EQ(fs::file_size(path), c.bytes.size());
    // After the rewrite every listed member is expected to read, so no failing names are passed.
    ExpectReadAsOtherReaders(path, c.rewritten_listed, c.rewritten_extracted, {});
  }
}

}  // namespace
}  // namespace kv::test
