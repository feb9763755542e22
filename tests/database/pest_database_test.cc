// The database object: loading and its statistics lines, the size cursor,
// failed loads, reloads (direct, by the watcher, racing lookups) and
// shutdown. Each test builds its own database with its own intervals.
#include "database/pest_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/pest_information.h"
#include "support/signature_file.h"

namespace kv {
namespace {

using test::SignatureRecord;
using Clock = std::chrono::steady_clock;

// An hour in milliseconds, if the constructor's first two arguments take milliseconds as the
// watcher tests' 20 and 10 suggest. As check and settle intervals it keeps the watcher from acting
// during a test.
constexpr uint32_t kHour = 60 * 60 * 1000;

// Each test gets a fresh temporary folder. Write overwrites the same KVFILE.DAT there, so a later
// Write followed by Reload, or by the watcher, sees a replaced file at the path already loaded.
class DatabaseTest : public testing::Test {
 protected:
  // Writes KVFILE.DAT; returns its size.
  size_t Write(const std::vector<SignatureRecord>& records) {
    // The byte count is returned so tests can compare it with LoadedFileSize, or check that a
    // rewrite kept the size the watcher compares.
    const test::Bytes file = test::SignatureFile(records);
    test::WriteFileBytes(path_, file);
    return file.size();
  }

  // Must stay declared before path_, because path_'s initializer calls folder_.File and members
  // are constructed in declaration order.
  test::TempFolder folder_;
  const std::string path_ = folder_.File("KVFILE.DAT");
};

// Waits up to five seconds for `condition`.
template <typename Condition>
bool Eventually(Condition condition) {
  // Polls every 5 ms.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a condition that turns true during the final sleep still
  // counts as met.
  return condition();
}

// The statistics lines of every database the tests make, written to this
// sink (from a host thread or the watcher's) instead of standard output.
std::mutex g_statistics_mutex;
// Shared by every database in the binary and written from the watcher's thread as well as the
// test's, hence the mutex around each append and drain.
std::string g_statistics;

void RecordStatistics(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_statistics_mutex);
  g_statistics.append(text);
}

// The statistics lines written while the object lives.
class StatisticsCapture {
 public:
  // Discards whatever earlier loads left in the sink, so Take returns only the lines written since
  // this object was made.
  StatisticsCapture() { Drain(); }
  std::string Take() { return Drain(); }

 private:
  static std::string Drain() {
    std::lock_guard<std::mutex> lock(g_statistics_mutex);
    // Hands back the accumulated text and leaves the sink empty in one step under the lock.
    return std::exchange(g_statistics, {});
  }
};

// Loads with the statistics lines left out of the test's expectations.
Status LoadQuietly(PestDatabase& database, const std::string& path) {
  // The capture's constructor only clears the sink beforehand. This load's lines stay in the sink
  // until the next StatisticsCapture is constructed, which clears them before any expectation
  // reads it.
  StatisticsCapture output;
  return database.LoadSignatures(path.c_str());
}

// Maps null to 0 so the id vectors below can record where a cursor ran out.
uint32_t IdOf(const _PEST_SIGNATURE* signature) {
  return signature == nullptr ? 0 : signature->dwPestID;
}

// The second load prints 4, not 2: the collision count is carried over from the first load rather
// than reset. The failed third load adds no lines and leaves the count, the table, the path and
// the watcher as they were.
TEST_F(DatabaseTest, LoadPrintsTheStatisticsLinesWithCollisionsAccumulated) {
  // Seven slots for three records; PVTs 3, 10 and 17 share home slot 3.
  Write({{.pest_id = 1, .pvt = 3, .file_size = 1, .name = "A"},
         {.pest_id = 2, .pvt = 10, .file_size = 2, .name = "B"},
         {.pest_id = 3, .pvt = 17, .file_size = 3, .name = "C"}});
  PestDatabase database(kHour, kHour, RecordStatistics);
  StatisticsCapture output;
  ASSERT_EQ(database.LoadSignatures(path_.c_str()), Status::kOk);
  ASSERT_EQ(database.LoadSignatures(path_.c_str()), Status::kOk);
  EXPECT_EQ(database.LoadSignatures(folder_.File("missing").c_str()), Status::kCannotOpen);
  EXPECT_EQ(output.Take(),
            "\n pvt collisions: 2\n filesize collisions: 0"
            "\n pvt collisions: 4\n filesize collisions: 0");
  EXPECT_EQ(database.PvtCollisions(), 4);
  EXPECT_EQ(database.PvtSlotCount(), 7u);
  EXPECT_EQ(database.SignatureCount(), 3);
  EXPECT_EQ(database.MaxFileSize(), 3u);
  EXPECT_EQ(database.DatFilePath(), path_);
  EXPECT_TRUE(database.watcher_running());
}

// Before any load there is no path and no watcher, the loaded size reads -1, and every lookup
// returns null. WaitUsable still returns true.
TEST_F(DatabaseTest, StartsEmptyWithoutWatcher) {
  PestDatabase database(kHour, kHour, RecordStatistics);
  EXPECT_EQ(database.SignatureCount(), 0);
  EXPECT_EQ(database.LoadedFileSize(), -1);
  EXPECT_EQ(database.DatFilePath(), "");
  EXPECT_EQ(database.PvtSlotCount(), 0u);
  EXPECT_FALSE(database.watcher_running());
  EXPECT_EQ(database.Read().FindPest(5, 0, 0, 0), nullptr);
  EXPECT_EQ(database.Read().FirstWithSize(0), nullptr);
  EXPECT_TRUE(database.WaitUsable());
}

// Every case lists its sizes in ascending order, with pest ids following file order, so each
// expected_ids list is one contiguous run of ids.
struct CursorCase {
  const char* name;
  std::vector<uint32_t> sizes;  // of pests 1, 2, ... in file order
  uint32_t size;
  std::vector<uint32_t> expected_ids;
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class SizeCursor : public DatabaseTest, public testing::WithParamInterface<CursorCase> {};

TEST_P(SizeCursor, ListsEveryRecordOfTheSizeThenNull) {
  std::vector<SignatureRecord> records;
  for (uint32_t size : GetParam().sizes) {
    // Ids run 1, 2, …, and PVTs are 0x100 plus the id, so no two records share a PVT and only the
    // sizes differ between cases.
    const auto id = static_cast<uint32_t>(records.size() + 1);
    records.push_back({.pest_id = id, .pvt = 0x100 + id, .file_size = size, .name = "p"});
  }
  // A payload is never empty: the table of no records declares 0 of one.
  if (records.empty()) {
    // A record is written only so the payload has bytes; the second argument makes the table
    // declare zero of them.
    test::WriteFileBytes(path_, test::SignatureFile({{.pest_id = 9, .name = "p"}}, 0));
  } else {
    Write(records);
  }
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  ASSERT_EQ(database.SignatureCount(), static_cast<int32_t>(records.size()));

  PestDatabase::Reader reader = database.Read();
  std::vector<uint32_t> ids;
  for (const _PEST_SIGNATURE* s = reader.FirstWithSize(GetParam().size); s != nullptr;
       s = reader.NextWithSize()) {
    ids.push_back(s->dwPestID);
  }
  EXPECT_EQ(ids, GetParam().expected_ids);
  // A cursor that has run out keeps returning null rather than wrapping or restarting.
  EXPECT_EQ(reader.NextWithSize(), nullptr);  // stays at null
}

// The cases cover a run at the start, middle and end, a single match, a size falling between
// others, sizes below and above every record, an empty table, and a one-record table with and
// without a match.
INSTANTIATE_TEST_SUITE_P(
    Runs, SizeCursor,
    testing::Values(CursorCase{"RunAtStart", {5, 5, 5, 7, 9}, 5, {1, 2, 3}},
                    CursorCase{"RunInMiddle", {1, 2, 4, 4, 4, 4, 8, 9}, 4, {3, 4, 5, 6}},
                    CursorCase{"RunAtEnd", {1, 2, 3, 9, 9}, 9, {4, 5}},
                    CursorCase{"SingleInMiddle", {1, 2, 3, 4, 5, 6, 7}, 5, {5}},
                    CursorCase{"Absent", {1, 2, 4, 8}, 3, {}},
                    CursorCase{"BelowSmallest", {10, 20, 30}, 5, {}},
                    CursorCase{"AboveLargest", {10, 20, 30}, 31, {}},
                    CursorCase{"NoRecords", {}, 0, {}},
                    CursorCase{"OneRecordMatching", {12}, 12, {1}},
                    CursorCase{"OneRecordOtherSize", {12}, 13, {}}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

// Both records have size 0, so a cursor starting in a default position at the table's start would
// return them. NextWithSize must return null until FirstWithSize has set the cursor.
TEST_F(DatabaseTest, NextWithSizeBeforeAnyFirstWithSizeIsNull) {
  // Records of size 0 sit where a cursor that started at the table's first
  // record for size 0 would find them.
  Write({{.pest_id = 1, .pvt = 0x101, .file_size = 0, .name = "a"},
         {.pest_id = 2, .pvt = 0x102, .file_size = 0, .name = "b"}});
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  PestDatabase::Reader reader = database.Read();
  EXPECT_EQ(reader.NextWithSize(), nullptr);
  EXPECT_EQ(reader.NextWithSize(), nullptr);
  EXPECT_EQ(IdOf(reader.FirstWithSize(0)), 1u);
  EXPECT_EQ(IdOf(reader.NextWithSize()), 2u);
}

// Interleaving calls on two Readers shows each keeps its own position: the size-4 walk ends with
// one 0 after ids 1 to 3, while the size-9 walk, after 4 and 5, keeps yielding 0.
TEST_F(DatabaseTest, EveryReaderWalksTheSizesWithACursorOfItsOwn) {
  Write({{.pest_id = 1, .pvt = 0x101, .file_size = 4, .name = "a"},
         {.pest_id = 2, .pvt = 0x102, .file_size = 4, .name = "b"},
         {.pest_id = 3, .pvt = 0x103, .file_size = 4, .name = "c"},
         {.pest_id = 4, .pvt = 0x104, .file_size = 9, .name = "d"},
         {.pest_id = 5, .pvt = 0x105, .file_size = 9, .name = "e"}});
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);

  // Two walks taking turns, as two scans on two threads would.
  PestDatabase::Reader first = database.Read();
  PestDatabase::Reader second = database.Read();
  std::vector<uint32_t> fours = {IdOf(first.FirstWithSize(4))};
  std::vector<uint32_t> nines = {IdOf(second.FirstWithSize(9))};
  for (int turn = 0; turn < 3; ++turn) {
    fours.push_back(IdOf(first.NextWithSize()));
    nines.push_back(IdOf(second.NextWithSize()));
  }
  EXPECT_EQ(fours, std::vector<uint32_t>({1, 2, 3, 0}));
  EXPECT_EQ(nines, std::vector<uint32_t>({4, 5, 0, 0}));
}

// A load that fails verification still records the rejected file's size as LoadedFileSize. It
// keeps the earlier table, path and statistics.
TEST_F(DatabaseTest, FailedLoadKeepsTheTableButRemembersTheSize) {
  Write({{.pest_id = 1, .pvt = 0xABCDEF01, .file_size = 10, .name = "Kept"}});
  PestDatabase database(kHour, kHour, RecordStatistics);
  StatisticsCapture output;
  ASSERT_EQ(database.LoadSignatures(path_.c_str()), Status::kOk);

  const std::string damaged = folder_.File("DAMAGED.DAT");
  test::Bytes bytes = test::SignatureFile({{.pest_id = 2, .pvt = 2, .name = "New"}});
  // Flips the lowest bit of the file's last byte; LoadSignatures must report kCorrupt for it.
  bytes.back() ^= 1;
  test::WriteFileBytes(damaged, bytes);
  EXPECT_EQ(database.LoadSignatures(damaged.c_str()), Status::kCorrupt);
  EXPECT_EQ(output.Take(),
            "\n pvt collisions: 0\n filesize collisions: 0");  // the good load only
  EXPECT_EQ(database.LoadedFileSize(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(database.DatFilePath(), path_);
  EXPECT_EQ(IdOf(database.Read().FindPest(0xABCDEF01, 0, 0, 0)), 1u);
}

// Freeing empties the table but leaves the watcher running.
TEST_F(DatabaseTest, FreeEmptiesTheTable) {
  Write({{.pest_id = 1, .pvt = 77, .file_size = 10, .name = "Gone"}});
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  database.FreeSignatures();
  EXPECT_EQ(database.SignatureCount(), 0);
  EXPECT_EQ(database.MaxFileSize(), 0u);
  EXPECT_EQ(database.Read().FindPestByName("Gone"), nullptr);
  EXPECT_EQ(database.Read().FirstWithSize(10), nullptr);
  EXPECT_TRUE(database.watcher_running());
}

// FindPest found the record when given kCrc, although the record stores ~kCrc.
// NewPestInformationByPVT matched only the stored ~kCrc. Name lookup matched "upper.case" against
// "UPPER.CASE" but not an unrelated name.
TEST_F(DatabaseTest, RecordsHandedOutCopyTheSignature) {
  constexpr uint32_t kCrc = 0x0BADF00Du;
  Write({{.pest_id = 4, .pvt = ~kCrc, .file_size = 10, .name = "UPPER.CASE"}});
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);

  EXPECT_EQ(IdOf(database.Read().FindPest(kCrc, 0, 0, 0)), 4u);
  EXPECT_EQ(database.NewPestInformationByPVT(kCrc), nullptr);
  _PEST_INFORMATION* by_pvt = database.NewPestInformationByPVT(~kCrc);
  _PEST_INFORMATION* by_name = database.NewPestInformationByName("upper.case");
  for (_PEST_INFORMATION* record : {by_pvt, by_name}) {
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dwPestID, 4u);
    EXPECT_EQ(record->dwPVT, ~kCrc);
    EXPECT_STREQ(record->lpszPestName, "UPPER.CASE");
    // A copied record carries a non-null, empty file name and a zero size-match flag. Each copy is
    // released with DeletePestInformation.
    ASSERT_NE(record->lpszFileName, nullptr);
    EXPECT_STREQ(record->lpszFileName, "");
    EXPECT_EQ(record->bSizeMatch, 0);
    DeletePestInformation(record);
  }
  EXPECT_EQ(database.NewPestInformationByName("lower"), nullptr);
}

// Two versions of the file, of different sizes.
const std::vector<SignatureRecord> kOld = {
    {.pest_id = 1, .pvt = 0x01010101, .file_size = 100, .name = "Old.One"}};
// The two versions have different byte sizes, which the watcher test needs in order to see a
// change.
const std::vector<SignatureRecord> kNew = {
    {.pest_id = 2, .pvt = 0x02020202, .file_size = 200, .name = "New.Two"},
    {.pest_id = 3, .pvt = 0x03030303, .file_size = 300, .name = "New.Three"}};

// Reload rereads the path of the last load. It prints the statistics lines a second time and
// replaces the old records entirely: 0x01010101 is gone and the largest size becomes 300.
TEST_F(DatabaseTest, ReloadReplacesTheTableWithAVerifiedFile) {
  Write(kOld);
  PestDatabase database(kHour, kHour, RecordStatistics);
  StatisticsCapture output;
  ASSERT_EQ(database.LoadSignatures(path_.c_str()), Status::kOk);
  const size_t new_size = Write(kNew);
  database.Reload();
  EXPECT_EQ(output.Take(),
            "\n pvt collisions: 0\n filesize collisions: 0"
            "\n pvt collisions: 0\n filesize collisions: 0");
  EXPECT_EQ(database.Read().FindPest(0x01010101, 0, 0, 0), nullptr);
  EXPECT_EQ(IdOf(database.Read().FindPest(0x03030303, 0, 0, 0)), 3u);
  EXPECT_EQ(database.MaxFileSize(), 300u);
  EXPECT_EQ(database.LoadedFileSize(), static_cast<int32_t>(new_size));
}

struct Replacement {
  const char* name;
  std::function<void(const std::string& path)> replace;
};
void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class UnsoundReplacement : public DatabaseTest, public testing::WithParamInterface<Replacement> {};

// Unlike a direct LoadSignatures of a damaged file, a reload that fails keeps the old
// LoadedFileSize as well as the old table and path, and prints nothing.
TEST_P(UnsoundReplacement, KeepsTheOldTableAndItsSize) {
  const size_t old_size = Write(kOld);
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  GetParam().replace(path_);
  StatisticsCapture output;
  database.Reload();
  EXPECT_EQ(output.Take(), "");
  EXPECT_EQ(IdOf(database.Read().FindPest(0x01010101, 0, 0, 0)), 1u);
  EXPECT_EQ(database.LoadedFileSize(), static_cast<int32_t>(old_size));
  EXPECT_EQ(database.DatFilePath(), path_);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnsoundReplacement,
    testing::Values(Replacement{"Corrupt",
                                [](const std::string& path) {
                                  test::Bytes bytes = test::SignatureFile(kNew);
                                  // Flips one bit at byte 600 of an otherwise valid file holding
                                  // kNew.
                                  bytes[600] ^= 0x40;
                                  test::WriteFileBytes(path, bytes);
                                }},
                    Replacement{"WrongDate",
                                [](const std::string& path) {
                                  test::ContainerOptions options;
                                  // The payload is valid, but the container is built with a date
                                  // field one higher than the default options give.
                                  options.date_low += 1;
                                  test::WriteFileBytes(
                                      path, test::MakeDataFile(
                                                test::LiteralBlock(test::SignaturePayload(kNew)),
                                                options));
                                }},
                    Replacement{"Deleted",
                                [](const std::string& path) { std::filesystem::remove(path); }}),
    [](const testing::TestParamInfo<Replacement>& info) { return info.param.name; });

// With 20 ms checks and a 10 ms settle, the watcher has to notice the new size and reload on its
// own. The polling lookup turns non-null once the new table is in place.
TEST_F(DatabaseTest, WatcherReloadsAFileOfAnotherSize) {
  Write(kOld);
  PestDatabase database(/*check=*/20, /*settle=*/10, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  StatisticsCapture output;
  Write(kNew);
  const bool reloaded =
      Eventually([&] { return database.Read().FindPest(0x02020202, 0, 0, 0) != nullptr; });
  database.Shutdown();
  output.Take();
  EXPECT_TRUE(reloaded);
  // Shutdown also frees the table, so the count drops to 0.
  EXPECT_EQ(database.SignatureCount(), 0);  // freed by the shutdown
}

TEST_F(DatabaseTest, WatcherIgnoresAFileOfTheSameSize) {
  const size_t old_size = Write(kOld);
  PestDatabase database(/*check=*/5, /*settle=*/1, RecordStatistics);
  StatisticsCapture output;
  ASSERT_EQ(database.LoadSignatures(path_.c_str()), Status::kOk);
  // Same byte size, different PVT and name, so only a content check could notice this change; the
  // watcher must not.
  std::vector<SignatureRecord> same_size = kOld;
  same_size[0].pvt = 0x0F0F0F0F;
  same_size[0].name = "Old.Two";
  ASSERT_EQ(Write(same_size), old_size);
  // Forty checks of the unchanged size: none may start a reload, which would
  // print the statistics again.
  const uint32_t checks_before = database.watcher_checks();
  // watcher_checks counts the watcher's size checks. Waiting for 40 more proves it ran repeatedly,
  // and the captured text proves none of those checks started a reload.
  EXPECT_TRUE(Eventually([&] { return database.watcher_checks() >= checks_before + 40; }));
  database.Shutdown();
  EXPECT_EQ(output.Take(), "\n pvt collisions: 0\n filesize collisions: 0");
}

// The hour-long intervals mean the watcher is asleep. Shutdown must wake it rather than wait out
// the interval, and calling it again must do nothing.
TEST_F(DatabaseTest, ShutdownWhileTheWatcherSleepsReturnsAtOnce) {
  Write(kOld);
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  ASSERT_TRUE(database.watcher_running());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it fall asleep
  const auto start = Clock::now();
  database.Shutdown();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(database.watcher_running());
  EXPECT_EQ(database.SignatureCount(), 0);
  database.Shutdown();  // a second teardown (the destructor's) does nothing
}

// What a size walk keeps of a candidate once it lets its Reader go.
struct Candidate {
  uint32_t id;
  uint32_t pvt;
  std::string name;
};

// A walk's step as the Reader rule has it: copy the candidates of a size
// under a Reader, let it go, and only then read a file and look up again.
std::vector<Candidate> CandidatesOfSize(PestDatabase& database, uint32_t size) {
  std::vector<Candidate> candidates;
  // The Reader is released when the function returns, before the caller reads any file or looks up
  // again.
  PestDatabase::Reader reader = database.Read();
  for (const _PEST_SIGNATURE* s = reader.FirstWithSize(size); s != nullptr;
       s = reader.NextWithSize()) {
    candidates.push_back({s->dwPestID, s->dwPVT, s->lpszPestName});
  }
  return candidates;
}

std::vector<uint32_t> IdsOf(const std::vector<Candidate>& candidates) {
  std::vector<uint32_t> ids;
  for (const Candidate& candidate : candidates) ids.push_back(candidate.id);
  return ids;
}

// Thread 0 checks that one Reader sees a single table. Thread 1 takes copies. Threads 2 and 3 walk
// size 200 together, while the main thread makes 60 direct reloads alternating between the two
// versions.
TEST_F(DatabaseTest, ReloadsRacingLookupsAndWalksNeverReadFreedRecords) {
  // Runs of size 200 in both versions, so that walks that shared a cursor
  // would cut each other's runs short.
  std::vector<SignatureRecord> old_run = kOld;
  old_run.push_back({.pest_id = 6, .pvt = 0x06060606, .file_size = 200, .name = "Old.Six"});
  old_run.push_back({.pest_id = 7, .pvt = 0x07070707, .file_size = 200, .name = "Old.Seven"});
  std::vector<SignatureRecord> new_run = kNew;
  new_run.insert(new_run.begin() + 1,
                 {{.pest_id = 4, .pvt = 0x04040404, .file_size = 200, .name = "New.Four"},
                  {.pest_id = 5, .pvt = 0x05050505, .file_size = 200, .name = "New.Five"}});
  Write(old_run);
  const std::string sample = folder_.File("sample.bin");
  test::WriteFileBytes(sample, test::Bytes(200, 0x5A));
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);

  StatisticsCapture output;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> walks{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      while (!done) {
        if (t == 0) {  // lookups and reading through what they return
          PestDatabase::Reader reader = database.Read();
          const _PEST_SIGNATURE* one = reader.FindPest(0x01010101, 0, 0, 0);
          const _PEST_SIGNATURE* three = reader.FindPest(0x03030303, 0, 0, 0);
          // Exactly one of the two PVTs must be found: both present or both absent would mean a
          // mix of tables, or none.
          if ((one == nullptr) == (three == nullptr)) ++wrong;  // exactly one table
          if (one != nullptr && std::string(one->lpszPestName) != "Old.One") ++wrong;
          if (three != nullptr && std::string(three->lpszPestName) != "New.Three") ++wrong;
        } else if (t == 1) {  // copies handed out
          _PEST_INFORMATION* record = database.NewPestInformationByName("new.two");
          if (record != nullptr && std::string(record->lpszPestName) != "New.Two") ++wrong;
          DeletePestInformation(record);
        } else {  // two walks at once, each with its own cursor
          const std::vector<Candidate> candidates = CandidatesOfSize(database, 200);
          const std::vector<uint32_t> ids = IdsOf(candidates);
          // old_run's size-200 records are 6 and 7, and new_run's are 2, 4 and 5. Any other list
          // means the two walks disturbed each other's cursor or saw a mix of tables.
          if (ids != std::vector<uint32_t>({6, 7}) && ids != std::vector<uint32_t>({2, 4, 5})) {
            ++wrong;
          }
          // No hold now: a file read, then lookups that take one afresh.
          if (test::ReadFileBytes(sample).size() != 200) ++wrong;
          for (const Candidate& candidate : candidates) {
            _PEST_INFORMATION* record = database.NewPestInformationByPVT(candidate.pvt);
            if (record != nullptr && std::string(record->lpszPestName) != candidate.name) {
              ++wrong;
            }
            DeletePestInformation(record);
          }
          ++walks;
        }
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    // Even iterations write new_run and odd ones old_run, so iteration 59 leaves old_run's three
    // records loaded.
    Write(i % 2 == 0 ? new_run : old_run);
    database.Reload();
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  const std::string printed = output.Take();
  size_t loads = 0;
  // Each load prints "filesize collisions" once, so counting its occurrences counts the loads.
  for (size_t at = printed.find("filesize collisions"); at != std::string::npos;
       at = printed.find("filesize collisions", at + 1)) {
    ++loads;
  }
  EXPECT_EQ(loads, 60u);  // every reload loaded
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(walks, 0);
  EXPECT_EQ(database.SignatureCount(), 3);  // the last reload was of old_run
}

// Ends the test binary when a step that should take moments has not ended
// within a minute: a deadlock fails the run instead of hanging it.
class DeadlockWatchdog {
 public:
  explicit DeadlockWatchdog(const char* step)
      : thread_([this, step] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::minutes(1), [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: %s did not end\n", step);
            std::_Exit(1);
          }
        }) {}
  // done_ is set under the mutex before the notify, so the wait's predicate cannot miss it. The
  // join then ends the watchdog with its step.
  ~DeadlockWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  // Declared last, so the mutex, condition variable and flag are all constructed before the thread
  // starts using them.
  std::thread thread_;
};

// While `outer` is held, the reload closes the gate to new holds and waits. A nested Read, and a
// copy lookup, on the same thread must share `outer`'s hold instead of blocking behind the gate.
// The watchdog turns a deadlock into a failure.
TEST_F(DatabaseTest, ReaderOutlivesAWaitingReloadAndNestedLookupsShareIt) {
  Write(kOld);
  PestDatabase database(kHour, kHour, RecordStatistics);
  ASSERT_EQ(LoadQuietly(database, path_), Status::kOk);
  StatisticsCapture output;
  Write(kNew);

  std::thread reload;
  {
    PestDatabase::Reader outer = database.Read();
    const _PEST_SIGNATURE* record = outer.FirstWithSize(100);
    ASSERT_NE(record, nullptr);
    reload = std::thread([&] { database.Reload(); });
    // The reload closes the gate, then waits for `outer`.
    ASSERT_TRUE(Eventually([&] { return database.reloading(); }));
    {
      DeadlockWatchdog watchdog("a lookup nested in a held Reader during a reload");
      PestDatabase::Reader inner = database.Read();  // shares `outer`'s hold
      EXPECT_EQ(IdOf(inner.FindPest(0x01010101, 0, 0, 0)), 1u);
      _PEST_INFORMATION* copy = database.NewPestInformationByName("old.one");
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->dwPestID, 1u);
      DeletePestInformation(copy);
    }
    EXPECT_TRUE(database.reloading());  // still waiting for `outer`
    // The reload is still waiting, so the record `outer` returned still points at the old table's
    // name.
    EXPECT_STREQ(record->lpszPestName, "Old.One");
  }
  // The reload can finish only after `outer` is destroyed at the end of the block above.
  reload.join();
  EXPECT_FALSE(database.reloading());
  EXPECT_EQ(IdOf(database.Read().FindPest(0x03030303, 0, 0, 0)), 3u);
}

#ifndef NDEBUG
using DatabaseDeathTest = DatabaseTest;

// In debug builds, replacing or freeing the table on a thread that holds a Reader stops with the
// quoted message rather than waiting for itself. The threadsafe style runs each block in a freshly
// executed process, as gtest advises when threads exist.
TEST_F(DatabaseDeathTest, ReplacingTheTableUnderAReaderOfTheSameThreadStopsDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write(kOld);
  EXPECT_DEATH(
      {
        PestDatabase database(kHour, kHour, RecordStatistics);
        LoadQuietly(database, path_);
        PestDatabase::Reader reader = database.Read();
        database.LoadSignatures(path_.c_str());  // would wait for `reader`
      },
      "LoadSignatures on a thread that holds a reader");
  EXPECT_DEATH(
      {
        PestDatabase database(kHour, kHour, RecordStatistics);
        LoadQuietly(database, path_);
        PestDatabase::Reader reader = database.Read();
        database.FreeSignatures();
      },
      "FreeSignatures on a thread that holds a reader");
}
#endif

}  // namespace
}  // namespace kv
