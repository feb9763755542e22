// The walk that tells what it did with each entry, as a host calls it
// through the loaded library: one tree holding every kind of entry, each
// with its own outcome; the classic walk over the same tree hearing of the
// same files in the same order without them; unreadable files and folders
// as a user who cannot read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kvserver.h"
#include "support/engine_fixture.h"
#include "support/engine_library.h"
#include "support/run_program.h"
#include "support/scan_recorder.h"
#include "unzip32/zip_writer.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using VoidFn = int32_t(KV_CDECL*)(void);
using ScanFn = int32_t(KV_CDECL*)(char*, ScanCallback, int32_t);
using ScanExFn = int32_t(KV_CDECL*)(const char*, uint32_t, KvScanReportCallback, void*);

// One report copied out of the callback so it can be checked after the walk returns.
struct Seen {
  std::string path;  // below the tree, '/' separated
  uint32_t outcome = 0;
  uint32_t system_error = 0;
  // The container outcome of the entry itself, separate from its own outcome.
  uint32_t container = 0;
  // Stays 0 unless the report carries a pest record.
  uint32_t pest_id = 0;
  uint32_t size = 0;  // cbSize
};

// Context handed to Collect through the void pointer: the tree root to strip, the deallocator, and
// the reports gathered so far.
struct Collected {
  std::string root;
  test::ReleaseRecord release = nullptr;
  std::vector<Seen> seen;
};

// Turns a reported path into one relative to the tree. rfind(root, 0) == 0 tests for a prefix; the
// root and one separator are dropped, then backslashes become '/'. Example: root "/t", path
// "/t/a/b.exe" gives "a/b.exe"; on Windows "C:\t\a\b.exe" with root "C:\t" gives the same. A path
// outside the root only has its separators changed.
std::string Below(const std::string& root, std::string path) {
  if (path.rfind(root, 0) == 0) path = path.substr(root.size() + 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Report callback: copies each field, and frees the pest record at once, so no record handed over
// by the walk is left allocated. It answers 1 for every report.
int32_t KV_CDECL Collect(const KV_SCAN_REPORT* report, void* context) {
  auto* collected = static_cast<Collected*>(context);
  Seen seen{Below(collected->root, report->lpszPath),
            report->dwOutcome,
            report->dwSystemError,
            report->dwContainerOutcome,
            0,
            report->cbSize};
  // Only detections carry lpInfo; the pest ID is read before the record is freed.
  if (report->lpInfo != nullptr) {
    seen.pest_id = report->lpInfo->dwPestID;
    collected->release(report->lpInfo);
  }
  collected->seen.push_back(seen);
  return 1;
}

#if defined(_WIN32)
// A stdcall wrapper around Collect, for the stdcall twin of the walk.
int32_t KV_STDCALL CollectStdcall(const KV_SCAN_REPORT* report, void* context) {
  return Collect(report, context);
}
#endif

// Builds a zip archive in memory from member layouts and returns its bytes.
Bytes Zip(std::vector<test::ZipMemberLayout> members) {
  test::ZipArchiveLayout layout;
  layout.members = std::move(members);
  return test::BuildZip(layout).bytes;
}

// Each test gets an engine initialized against the fixture's data folder, an empty temporary tree
// to fill, and the exports it calls.
class ScanOutcomes : public testing::Test {
 protected:
  // The data folder is set before initialization, and every export is looked up once and checked
  // together.
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << library_.path();
    library_.Require<int32_t(KV_CDECL*)(const char*)>("kvSetDATFolder")(
        fixture_.data().path().string().c_str());
    ASSERT_EQ(library_.Require<VoidFn>("kvServerInitialize")(), 0);
    release_ = library_.Require<test::ReleaseRecord>("kvDeallocatePestInformation");
    scan_ = library_.Require<ScanFn>("kvScanFileOrDirectory");
    scan_ex_ = library_.Require<ScanExFn>("kvScanFileOrDirectoryEx");
    set_mode_ = library_.Require<int32_t(KV_CDECL*)(int32_t)>("kvSetScanMode");
    ASSERT_TRUE(release_ && scan_ && scan_ex_ && set_mode_);
    // The trojan's bytes are read once and copied into many files below.
    trojan_ = test::ReadFileBytes(fixture_.trojan_path());
    root_ = tree_.path().string();
  }
  void TearDown() override {
    if (auto deinitialize = library_.Find<VoidFn>("kvServerDeinitialize")) deinitialize();
  }

  // Writes a file under the tree, creating any parent folders; make_preferred turns '/' into the
  // native separator. It returns the full path.
  std::string Put(const std::string& relative, const Bytes& bytes) {
    const fs::path path = tree_.path() / fs::path(relative).make_preferred();
    fs::create_directories(path.parent_path());
    test::WriteFileBytes(path, bytes);
    return path.string();
  }
  // Like Put, but only builds the path and creates nothing.
  std::string At(const std::string& relative) const {
    return (tree_.path() / fs::path(relative).make_preferred()).string();
  }

  // Runs the extended walk and checks that its return value equals the number of callbacks it
  // made. The count is handed back only when asked for.
  std::vector<Seen> WalkEx(const std::string& path, uint32_t flags, int32_t* count = nullptr) {
    Collected collected{root_, release_, {}};
    const int32_t reported = scan_ex_(path.c_str(), flags, &Collect, &collected);
    EXPECT_EQ(reported, static_cast<int32_t>(collected.seen.size()));
    if (count != nullptr) *count = reported;
    return collected.seen;
  }

  // Indexes reports by path; a path reported twice fails the test, and the later report then wins.
  std::map<std::string, Seen> ByPath(const std::vector<Seen>& seen) {
    std::map<std::string, Seen> by_path;
    for (const Seen& one : seen) {
      EXPECT_EQ(by_path.count(one.path), 0u) << "reported twice: " << one.path;
      by_path[one.path] = one;
    }
    return by_path;
  }

  test::EngineLibrary library_;
  test::EngineFixture fixture_;
  // The temporary tree each test fills and walks.
  test::TempFolder tree_;
  std::string root_;
  Bytes trojan_;
  test::ReleaseRecord release_ = nullptr;
  ScanFn scan_ = nullptr;
  ScanExFn scan_ex_ = nullptr;
  int32_t(KV_CDECL* set_mode_)(int32_t) = nullptr;
};

// Every kind of entry the walk can meet, with the outcome it must carry;
// kinds the system cannot make here are left out with a note.
TEST_F(ScanOutcomes, EveryKindOfEntryHasItsOwnOutcome) {
  // One expected report; most kinds carry no container outcome and no pest ID.
  struct Case {
    std::string path;
    uint32_t outcome;
    uint32_t container = KV_CONTAINER_NONE;
    uint32_t pest_id = 0;
  };
  std::vector<Case> cases = {
      // A signature's size, another content: read, and clean.
      {"clean/lookalike.exe", KV_OUTCOME_CLEAN},
      {"pests/trojan.exe", KV_OUTCOME_DETECTED, KV_CONTAINER_NONE, test::kTrojanId},
      {"clean/small.txt", KV_OUTCOME_SIZE_CLEARED},
      {"QUARANTINE/held.exe", KV_OUTCOME_EXCLUDED},
      {"clean/picture.gif", KV_OUTCOME_MASKED},
      {"big.exe", KV_OUTCOME_TOO_LARGE},
      // Its own bytes are of no signature's size; its members go unread.
      // (On Windows too: the engine loads unzip32.dll from its own folder.)
      {"damaged.zip", KV_OUTCOME_SIZE_CLEARED, KV_CONTAINER_UNREADABLE},
      {"locked.zip", KV_OUTCOME_SIZE_CLEARED, KV_CONTAINER_EXAMINED},
      {"locked.zip|secret.exe", KV_OUTCOME_MEMBER_UNREADABLE},
      {"locked.zip|open.exe", KV_OUTCOME_DETECTED, KV_CONTAINER_NONE, test::kTrojanId},
      {"locked.zip|huge.exe", KV_OUTCOME_TOO_LARGE},
  };
  // Same size as the trojan but different bytes, so the size check lets it through to be read.
  Put("clean/lookalike.exe", Bytes(test::EngineFixture::kTrojanSize, 'A'));
  Put("pests/trojan.exe", trojan_);
  Put("clean/small.txt", {1, 2, 3});
  // The trojan's content, yet expected to be excluded for the QUARANTINE folder it sits in.
  Put("QUARANTINE/held.exe", trojan_);
  // Also the trojan's content, yet the file masks refuse it by extension.
  Put("clean/picture.gif", trojan_);
  // One byte more than kComplementedSize, which is expected to give KV_OUTCOME_TOO_LARGE.
  Put("big.exe", Bytes(test::EngineFixture::kComplementedSize + 1, 'B'));
  Bytes damaged = Zip({{.name = "x.exe", .content = trojan_}});
  // Cutting off the last ten bytes damages the end of the archive, so its member cannot be read.
  damaged.resize(damaged.size() - 10);
  Put("damaged.zip", damaged);
  // One archive holding three member cases: a password-protected member, an open trojan, and a
  // 6000-byte member expected to be too large.
  Put("locked.zip", Zip({{.name = "secret.exe", .content = trojan_, .password = "pw"},
                         {.name = "open.exe", .content = trojan_},
                         {.name = "huge.exe", .content = Bytes(6000, 'C')}}));
#if !defined(_WIN32)
  // The special kinds below can be made only on POSIX.
  fs::create_directories(At("special"));
  ASSERT_EQ(::mkfifo(At("special/pipe.exe").c_str(), 0600), 0);
  cases.push_back({"special/pipe.exe", KV_OUTCOME_NOT_REGULAR});
  {
    // A socket counts as a case only if it could be bound; the path must be shorter than sun_path
    // so the zeroed address keeps a terminating NUL.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = At("special/socket.exe");
    if (listener >= 0 && socket_path.size() < sizeof address.sun_path) {
      socket_path.copy(address.sun_path, socket_path.size());
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        cases.push_back({"special/socket.exe", KV_OUTCOME_NOT_REGULAR});
      }
    }
    // The socket file stays on disk after the descriptor is closed, so the walk still meets it.
    if (listener >= 0) ::close(listener);
  }
  // A device reached through a link, as the walk meets it.
  fs::create_symlink("/dev/null", At("special/device.exe"));
  cases.push_back({"special/device.exe", KV_OUTCOME_NOT_REGULAR});
  // A link to a path that does not exist.
  fs::create_symlink(At("nowhere"), At("special/dangling.exe"));
  cases.push_back({"special/dangling.exe", KV_OUTCOME_NOT_REGULAR});
  // A link to itself, which can never be resolved.
  fs::create_symlink(At("special/loop.exe"), At("special/loop.exe"));
  cases.push_back({"special/loop.exe", KV_OUTCOME_NOT_REGULAR});
#endif
  // Mode 0 makes the size-only clearing of small files apply.
  set_mode_(0);

  int32_t count = 0;
  // The masked flag is needed here, or the picture would not be reported at all.
  const std::map<std::string, Seen> seen = ByPath(WalkEx(root_, KV_SCAN_REPORT_MASKED, &count));
  // Equal sizes mean no entry beyond the cases was reported.
  EXPECT_EQ(seen.size(), cases.size());
  for (const Case& c : cases) {
    const auto found = seen.find(c.path);
    ASSERT_NE(found, seen.end()) << c.path;
    EXPECT_EQ(found->second.outcome, c.outcome) << c.path;
    EXPECT_EQ(found->second.container, c.container) << c.path;
    EXPECT_EQ(found->second.pest_id, c.pest_id) << c.path;
    // None of these kinds may carry a system error.
    EXPECT_EQ(found->second.system_error, 0u) << c.path;
    // cbSize must equal the struct size this test was compiled against.
    EXPECT_EQ(found->second.size, sizeof(KV_SCAN_REPORT)) << c.path;
  }

  // Without the flag the masked picture is passed over, and counted by no
  // one.
  const std::map<std::string, Seen> unflagged = ByPath(WalkEx(root_, 0));
  EXPECT_EQ(unflagged.count("clean/picture.gif"), 0u);
  EXPECT_EQ(unflagged.size(), cases.size() - 1);
  // A single path the masks refuse, with the flag.
  const std::vector<Seen> single = WalkEx(At("clean/picture.gif"), KV_SCAN_REPORT_MASKED);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].outcome, static_cast<uint32_t>(KV_OUTCOME_MASKED));
}

// Members no signature has the size of are cleared in scan mode 0 without
// a report, unless asked for; in mode 1 they are read.
TEST_F(ScanOutcomes, MembersClearedBySizeAreReportedOnRequest) {
  // One archive with a three-byte member, a size no signature has.
  Put("a.zip", Zip({{.name = "note.txt", .content = {1, 2, 3}}}));
  set_mode_(0);
  EXPECT_EQ(WalkEx(root_, 0).size(), 1u);  // the archive alone
  // With the flag, the member is reported first and the archive itself last, marked as examined.
  const std::vector<Seen> asked = WalkEx(root_, KV_SCAN_REPORT_SIZE_CLEARED_MEMBERS);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].path, "a.zip|note.txt");
  EXPECT_EQ(asked[0].outcome, static_cast<uint32_t>(KV_OUTCOME_SIZE_CLEARED));
  EXPECT_EQ(asked[1].container, static_cast<uint32_t>(KV_CONTAINER_EXAMINED));
  // In mode 1 the same member is read, and reported as clean without any flag.
  set_mode_(1);
  const std::vector<Seen> read = WalkEx(root_, 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].outcome, static_cast<uint32_t>(KV_OUTCOME_CLEAN));
}

// The classic walk is the same walk with the outcome dropped: over trees of
// every kind, it hears of exactly the entries the classic rule gives, in
// the same order, with the same verdicts and count.
TEST_F(ScanOutcomes, TheClassicWalkHearsTheSameFilesWithoutTheirOutcome) {
  // A tree mixing every kind of entry the classic rule must keep or drop, including archive
  // members.
  Put("a/pest.exe", trojan_);
  Put("a/clean.txt", {1, 2, 3});
  Put("a/picture.gif", trojan_);
  Put("QUARANTINE/x.exe", trojan_);
  Put("big.exe", Bytes(test::EngineFixture::kComplementedSize + 1, 'B'));
  Put("z.zip", Zip({{.name = "open.exe", .content = trojan_},
                    {.name = "secret.exe", .content = trojan_, .password = "pw"},
                    {.name = "skip.gif", .content = trojan_},
                    {.name = "note.txt", .content = {4, 5}}}));
  Bytes damaged = Zip({{.name = "x.exe", .content = trojan_}});
  // Half an archive, for a container that cannot be read.
  damaged.resize(damaged.size() / 2);
  Put("damaged.zip", damaged);
#if !defined(_WIN32)
  ASSERT_EQ(::mkfifo(At("a/pipe.exe").c_str(), 0600), 0);
  fs::create_symlink(At("nowhere"), At("a/dangling.exe"));
#endif
  // Both modes, because they change which members are cleared by size.
  for (int32_t mode : {0, 1}) {
    set_mode_(mode);
    test::ScanRecorder recorder(release_);
    // The classic walk takes a non-const char*, hence root_.data().
    const int32_t classic_count =
        scan_(root_.data(), &test::ScanRecorder::Callback, recorder.user_value());
    // Both flags, so the extended walk reports every entry the classic walk could hear of.
    const std::vector<Seen> extended =
        WalkEx(root_, KV_SCAN_REPORT_MASKED | KV_SCAN_REPORT_SIZE_CLEARED_MEMBERS);
    std::vector<std::string> expected;
    for (const Seen& seen : extended) {
      // Archive members are reported as "archive|member".
      const bool member = seen.path.find('|') != std::string::npos;
      // The classic rule: clean, detected and archive-limit reports pass for any entry;
      // size-cleared, excluded, not-regular, too-large and unreadable pass only for files that are
      // not members. Example: "a/clean.txt", cleared by size, is expected as "a/clean.txt:0",
      // while "z.zip|note.txt", cleared by size, is not expected at all.
      const bool classic =
          seen.outcome == KV_OUTCOME_CLEAN || seen.outcome == KV_OUTCOME_DETECTED ||
          seen.outcome == KV_OUTCOME_ARCHIVE_LIMIT ||
          (!member &&
           (seen.outcome == KV_OUTCOME_SIZE_CLEARED || seen.outcome == KV_OUTCOME_EXCLUDED ||
            seen.outcome == KV_OUTCOME_NOT_REGULAR || seen.outcome == KV_OUTCOME_TOO_LARGE ||
            seen.outcome == KV_OUTCOME_UNREADABLE));
      if (classic) {
        // Detected maps to 1 and everything else to 0, matching the recorder's detected flag.
        expected.push_back(seen.path + ":" +
                           std::to_string(seen.outcome == KV_OUTCOME_DETECTED ? 1 : 0));
      }
    }
    std::vector<std::string> heard;
    for (const test::ScanReport& report : recorder.reports()) {
      heard.push_back(Below(root_, report.path) + ":" + std::to_string(report.detected));
    }
    // Vectors are compared in order, so the classic walk must hear of the entries in the extended
    // walk's order.
    EXPECT_EQ(heard, expected) << "mode " << mode;
    // The classic return value must count exactly the callbacks made.
    EXPECT_EQ(classic_count, static_cast<int32_t>(heard.size())) << "mode " << mode;
  }
}

// A folder that cannot be listed is reported once, as the folder, with the
// system's reason; a file that cannot be opened with its own. As root
// nothing is unreadable: that part runs in the test host as an unprivileged
// user.
TEST_F(ScanOutcomes, UnreadableFilesAndFoldersCarryTheSystemError) {
  Put("open/pest.exe", trojan_);
  // Holds the trojan, so a report of detection would show the file was read after all.
  const std::string unreadable_file = Put("open/unreadable.exe", trojan_);
  Put("closed/inside.exe", trojan_);
#if defined(_WIN32)
  // A file held open without sharing cannot be opened by the scan.
  HANDLE held = ::CreateFileA(unreadable_file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::map<std::string, Seen> seen = ByPath(WalkEx(root_, 0));
  ::CloseHandle(held);
  ASSERT_EQ(seen.count("open/unreadable.exe"), 1u);
  EXPECT_EQ(seen.at("open/unreadable.exe").outcome, static_cast<uint32_t>(KV_OUTCOME_UNREADABLE));
  EXPECT_EQ(seen.at("open/unreadable.exe").system_error,
            static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(seen.at("open/pest.exe").outcome, static_cast<uint32_t>(KV_OUTCOME_DETECTED));
#else
  // Removing every permission makes the file unopenable and the folder unlistable, except for
  // root.
  fs::permissions(unreadable_file, fs::perms::none);
  fs::permissions(At("closed"), fs::perms::none);
  std::map<std::string, Seen> seen;
  if (::geteuid() != 0) {
    // Not root, so this process can walk the tree directly.
    seen = ByPath(WalkEx(root_, 0));
  } else {
    // The host, the library and the data are readable by anyone; the
    // host's results go to a folder anyone may write.
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0) {
      GTEST_SKIP() << "cannot run as an unprivileged user (setpriv --reuid=65534)";
    }
    test::TempFolder results;
    // Writable by anyone, so the unprivileged host can write its results.
    fs::permissions(results.path(), fs::perms::all);
    const std::string output = (results.path() / "results.txt").string();
    // The host lies beside the test executable and the library one folder above it.
    const std::string host = (test::TestExecutableFolder() / KV_TEST_HOST_FILE_NAME).string();
    const std::string library =
        (test::TestExecutableFolder().parent_path() / KV_LIBRARY_FILE_NAME).string();
    // Runs the host as user 65534; it loads the library, initializes, walks the tree, and writes
    // one line per command to output.
    ASSERT_EQ(test::RunProgram("/usr/bin/setpriv",
                               {"--reuid=65534", "--regid=65534", "--clear-groups", host, library,
                                output, "initialize", "walk:" + root_}),
              0);
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
      // Initialization in the host must have succeeded, or the walk line means nothing.
      if (line.rfind("initialize=", 0) == 0) {
        ASSERT_EQ(line, "initialize=0");
      }
      if (line.rfind("walk:", 0) != 0) continue;
      // count;outcome,error,container,path;...
      std::string rest = line.substr(line.find('=') + 1);
      size_t next = rest.find(';');
      const int reported = std::stoi(rest.substr(0, next));
      while (next != std::string::npos) {
        const size_t start = next + 1;
        next = rest.find(';', start);
        const std::string item =
            rest.substr(start, next == std::string::npos ? next : next - start);
        Seen one;
        // The path is the last field, so any commas inside it stay part of the path.
        size_t comma1 = item.find(','), comma2 = item.find(',', comma1 + 1),
               comma3 = item.find(',', comma2 + 1);
        one.outcome = std::stoul(item.substr(0, comma1));
        one.system_error = std::stoul(item.substr(comma1 + 1, comma2 - comma1 - 1));
        one.container = std::stoul(item.substr(comma2 + 1, comma3 - comma2 - 1));
        one.path = Below(root_, item.substr(comma3 + 1));
        seen[one.path] = one;
      }
      // The count the host printed must match the distinct paths parsed.
      EXPECT_EQ(reported, static_cast<int>(seen.size()));
    }
  }
  ASSERT_EQ(seen.count("open/unreadable.exe"), 1u);
  EXPECT_EQ(seen.at("open/unreadable.exe").outcome, static_cast<uint32_t>(KV_OUTCOME_UNREADABLE));
  EXPECT_EQ(seen.at("open/unreadable.exe").system_error, static_cast<uint32_t>(EACCES));
  // The closed folder is reported under its own path, and nothing inside it is reported.
  ASSERT_EQ(seen.count("closed"), 1u);
  EXPECT_EQ(seen.at("closed").outcome, static_cast<uint32_t>(KV_OUTCOME_FOLDER_UNREADABLE));
  EXPECT_EQ(seen.at("closed").system_error, static_cast<uint32_t>(EACCES));
  EXPECT_EQ(seen.count("closed/inside.exe"), 0u);
  ASSERT_EQ(seen.count("open/pest.exe"), 1u);
  EXPECT_EQ(seen.at("open/pest.exe").outcome, static_cast<uint32_t>(KV_OUTCOME_DETECTED));
  // Gives the folder back its owner rights, so it can be listed again, for instance when the tree
  // is removed.
  fs::permissions(At("closed"), fs::perms::owner_all);
#endif
}

#if defined(_WIN32)
// The stdcall twin of the extended walk must report the same paths in the same order.
TEST_F(ScanOutcomes, TheStdcallTwinReportsTheSame) {
  Put("pest.exe", trojan_);
  Put("note.txt", {1});
  using TwinFn = KV_SCANFILEORDIRECTORYEX_STDCALL_FN;
  // @16 is stdcall decoration for the four 4-byte arguments.
  auto twin = library_.Require<TwinFn>("_kvScanFileOrDirectoryEx_stdcall@16");
  ASSERT_NE(twin, nullptr);
  Collected collected{root_, release_, {}};
  // Two files, so two reports, whatever their outcomes.
  EXPECT_EQ(twin(root_.c_str(), 0, &CollectStdcall, &collected), 2);
  std::vector<std::string> twin_paths, plain_paths;
  for (const Seen& seen : collected.seen) twin_paths.push_back(seen.path);
  for (const Seen& seen : WalkEx(root_, 0)) plain_paths.push_back(seen.path);
  EXPECT_EQ(twin_paths, plain_paths);
}
#endif

}  // namespace
}  // namespace kv
