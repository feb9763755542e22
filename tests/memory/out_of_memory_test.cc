// Memory running out at every allocation of a load, a reload, the copies
// handed to hosts and the process lookup: loads report kOutOfMemory and keep
// what was in use, copies and the lookup throw std::bad_alloc and leave
// nothing allocated (and the lookup nothing open).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/pest_information.h"
#include "database/pest_database.h"
#include "database/pest_info_table.h"
#include "platform/processes.h"
#include "process/process_lookup.h"
#include "support/failing_allocator.h"
#include "support/info_payload.h"
#include "support/signature_file.h"
#include "support/test_files.h"

namespace kv {
namespace {

// An hour in milliseconds: 60 × 60 × 1000 = 3,600,000, given for both timing arguments of each
// PestDatabase here.
constexpr uint32_t kHour = 60 * 60 * 1000;

// The old table holds one signature, id 1, and the new table holds two, ids 2 and 3, so the count
// and two lookups show which table answers.
const std::vector<test::SignatureRecord> kOld = {
    {.pest_id = 1, .pvt = 0x01010101, .file_size = 100, .name = "Old.One"}};
const std::vector<test::SignatureRecord> kNew = {
    {.pest_id = 2, .pvt = 0x02020202, .file_size = 200, .name = "New.Two"},
    {.pest_id = 3, .pvt = 0x03030303, .file_size = 300, .name = "New.Three"}};

// The statistics lines of each load are not what these tests look at.
void IgnoreStatistics(std::string_view) {}

// A missed lookup counts as id 0, which no record here uses, so a miss and a hit can be compared
// with one EXPECT.
uint32_t IdOf(const _PEST_SIGNATURE* signature) {
  return signature == nullptr ? 0 : signature->dwPestID;
}

// The old table still answers, or the new one does, and never a mixture.
void ExpectOneWholeTable(PestDatabase& database, bool new_expected) {
  const PestDatabase::Reader reader = database.Read();
  // With the old table, 0x01010101 finds 1 and 0x03030303 misses; with the new table it is the
  // other way round. A half-swapped table breaks one of the three checks.
  EXPECT_EQ(IdOf(reader.LookupPVT(0x01010101)), new_expected ? 0u : 1u);
  EXPECT_EQ(IdOf(reader.LookupPVT(0x03030303)), new_expected ? 3u : 0u);
  EXPECT_EQ(reader.table().count(), new_expected ? 2 : 1);
}

class OutOfMemory : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(old_path_, test::SignatureFile(kOld));
    test::WriteFileBytes(new_path_, test::SignatureFile(kNew));
  }

  // The folder is declared before the paths because members are built in declaration order, and
  // both paths are made from folder_.
  test::TempFolder folder_;
  const std::string old_path_ = folder_.File("old.dat");
  const std::string new_path_ = folder_.File("new.dat");
};

TEST_F(OutOfMemory, LoadReportsItAndKeepsTheTableInUse) {
  PestDatabase database(kHour, kHour, IgnoreStatistics);
  ASSERT_EQ(database.LoadSignatures(old_path_.c_str()), Status::kOk);
  Status status = Status::kOk;
  // The reset loads the old table before each round; the action loads the new file; the check
  // learns whether an allocation was refused and expects kOutOfMemory with the old table still
  // whole, or kOk with the new table.
  const size_t failures = test::AtEveryAllocation(
      [&] { ASSERT_EQ(database.LoadSignatures(old_path_.c_str()), Status::kOk); },
      [&] { status = database.LoadSignatures(new_path_.c_str()); },
      [&](bool refused, int64_t) {
        EXPECT_EQ(status, refused ? Status::kOutOfMemory : Status::kOk);
        ExpectOneWholeTable(database, !refused);
      });
  // More than three refusals shows that the load reached several allocation points, not one early
  // failure.
  EXPECT_GT(failures, 3u);
}

TEST_F(OutOfMemory, ReloadKeepsTheOldTableAndOpensTheGate) {
  const std::string path = folder_.File("KVFILE.DAT");
  test::WriteFileBytes(path, test::SignatureFile(kOld));
  PestDatabase database(kHour, kHour, IgnoreStatistics);
  ASSERT_EQ(database.LoadSignatures(path.c_str()), Status::kOk);
  test::WriteFileBytes(path, test::SignatureFile(kNew));
  const size_t failures = test::AtEveryAllocation([] {}, [&] { database.Reload(); },
                                                  [&](bool refused, int64_t) {
                                                    // Whether the reload failed or not, reloading() must
                                                    // end false, so a refused allocation never leaves
                                                    // the gate closed to later lookups.
                                                    EXPECT_FALSE(database.reloading());
                                                    // Lookups pass the gate and find one whole
                                                    // table.
                                                    ExpectOneWholeTable(database, !refused);
                                                  });
  EXPECT_GT(failures, 3u);
}

TEST(OutOfMemoryPestInfo, LoadReportsItAndKeepsTheTable) {
  test::TempFolder folder;
  test::Bytes old_payload;
  test::AppendInfoRecord(old_payload, 7, {"a", "b", "c", "d", "e"});
  test::Bytes new_payload;
  test::AppendInfoRecord(new_payload, 8, {"one", "two", "three", "four", "five"});
  // A text past the short-string size has an allocation of its own.
  test::AppendInfoRecord(new_payload, 9,
                         {"a text of more than sixteen letters", "", "", "", "ten"});
  test::ContainerOptions options;
  // The record count must match the two appended records for the load to succeed.
  options.record_count = 2;
  const std::string path = folder.File("KVINFO.DAT");
  test::WriteFileBytes(path, test::MakeDataFile(test::LiteralBlock(new_payload), options));

  PestInfoTable table;
  Status status = Status::kOk;
  const size_t failures = test::AtEveryAllocation(
      [&] { table.Parse(old_payload, 1); }, [&] { status = table.Load(path.c_str()); },
      [&](bool refused, int64_t) {
        EXPECT_EQ(status, refused ? Status::kOutOfMemory : Status::kOk);
        // ASSERT leaves the check before At(0) is read from a table of the wrong size.
        ASSERT_EQ(table.count(), refused ? 1 : 2);
        EXPECT_EQ(table.At(0)->pest_id, refused ? 7u : 8u);
      });
  EXPECT_GE(failures, 4u);
}

TEST(OutOfMemoryCopies, ThrowAndLeaveNothingAllocated) {
  char name[] = "Some.Pest";
  const _PEST_SIGNATURE signature{7, 0xFEEDFACE, 1, 2, 3, 4, name};
  PestInfoRecord info;
  info.pest_id = 7;
  info.texts = {"one", "two", "", "four", "five"};

  struct Copy {
    const char* what;
    std::function<void()> make_and_release;
  };
  const Copy copies[] = {
      {"detection record",
       [&] { DeletePestInformation(NewPestInformation(signature, "C:\\file.exe")); }},
      {"pest information", [&] { FreeDetailedPestInformation(CopyForHost(info)); }},
  };
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.what);
    bool threw = false;
    // Each copy is built and released inside the action, so a refusal must throw std::bad_alloc
    // and free what was already built, leaving zero outstanding allocations.
    const size_t failures = test::AtEveryAllocation([] {},
                                                    [&] {
                                                      // The flag is reset each round, so a throw from an
                                                      // earlier round cannot satisfy this round's check.
                                                      threw = false;
                                                      try {
                                                        copy.make_and_release();
                                                      } catch (const std::bad_alloc&) {
                                                        threw = true;
                                                      }
                                                    },
                                                    [&](bool refused, int64_t outstanding) {
                                                      EXPECT_EQ(threw, refused);
                                                      EXPECT_EQ(outstanding, 0);
                                                    });
    EXPECT_GE(failures, 3u);
  }
}

// The descriptors this process holds open, where the system lists them
// (Linux); -1 elsewhere.
int OpenDescriptors() {
  std::error_code error;
  // The error_code overloads keep a system without /proc from throwing; it returns -1 instead.
  std::filesystem::directory_iterator listing("/proc/self/fd", error);
  if (error) return -1;
  int count = 0;
  // If the listing holds a descriptor of its own, it is counted in both calls alike, so the
  // comparison below is unaffected.
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return -1;
    ++count;
  }
  return count;
}

TEST(OutOfMemoryProcessLookup, ThrowsAndLeavesNothingAllocatedOrOpen) {
  const uint32_t self = platform::CurrentProcessId();
  std::vector<char> buffer(32 * 1024);
  int32_t length = 0;
  bool threw = false;
  int descriptors = 0;
  const size_t failures = test::AtEveryAllocation(
      [&] { descriptors = OpenDescriptors(); },
      [&] {
        threw = false;
        try {
          length = GetProcessFilename(self, buffer.data(), static_cast<uint32_t>(buffer.size()));
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      [&](bool refused, int64_t outstanding) {
        EXPECT_EQ(threw, refused);
        EXPECT_EQ(outstanding, 0);
        // Where /proc cannot be listed, both counts are -1 and this check holds trivially.
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (!refused) {
          // Once nothing was refused, the lookup must give a nonzero length for this process's
          // file name.
          EXPECT_GT(length, 0);  // this test's own executable
        }
      });
  EXPECT_GE(failures, 2u);
}

}  // namespace
}  // namespace kv
