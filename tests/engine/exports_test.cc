// The exported interface as a host sees it: the library is loaded at run
// time, each function looked up by its exported name and called through its
// own calling convention.
#include <gtest/gtest.h>

#include <string>

#include "kvserver.h"
#include "support/engine_library.h"
#include "support/test_files.h"

namespace kv {
namespace {

using PlainVoid = int32_t(KV_CDECL*)(void);
using PlainInt = int32_t(KV_CDECL*)(int32_t);
using PlainPath = int32_t(KV_CDECL*)(const char*);
using TwinVoid = int32_t(KV_STDCALL*)(void);
using TwinInt = int32_t(KV_STDCALL*)(int32_t);
using TwinPath = int32_t(KV_STDCALL*)(const char*);

// Only loads the library; no test in this fixture initializes the engine.
class Exports : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_.loaded()) << library_.path(); }

  test::EngineLibrary library_;
};

// Every control export answers 1 when it accepts a value.
TEST_F(Exports, ControlFunctionsReturnOne) {
  EXPECT_EQ(library_.Require<PlainInt>("kvSetScanMode")(1), 1);
  EXPECT_EQ(library_.Require<PlainInt>("kvSetScanMode")(0), 1);
  // Thread counts: the engine's choice, none, many; out of range refused.
  auto threads = library_.Require<PlainInt>("kvSetScanThreads");
  // Accepted counts: 1, 4, the upper bound 64, and 0, which the comment above gives as the
  // engine's choice.
  for (int32_t count : {1, 4, 64, 0}) EXPECT_EQ(threads(count), 1) << count;
  // -1 and 65 lie just outside 0..64 and are refused with 0.
  for (int32_t count : {-1, 65}) EXPECT_EQ(threads(count), 0) << count;
  EXPECT_EQ(library_.Require<PlainVoid>("kvPauseScan")(), 1);
  EXPECT_EQ(library_.Require<PlainVoid>("kvResumeScan")(), 1);
}

// kvVerifyDAT answers with a status constant instead of crashing, even for a null path.
TEST_F(Exports, VerifyDatReportsStatusAndToleratesNull) {
  test::TempFolder folder;
  const std::string good = folder.File("KVFILE.DAT");
  // A valid data file built by MakeDataFile from a five-byte literal block.
  test::WriteFileBytes(good, test::MakeDataFile(test::LiteralBlock({1, 2, 3, 4, 5})));
  auto verify = library_.Require<PlainPath>("kvVerifyDAT");
  EXPECT_EQ(verify(good.c_str()), KV_STATUS_OK);
  EXPECT_EQ(verify(folder.File("missing.dat").c_str()), KV_STATUS_CANNOT_OPEN);
  // A null path gets the same status as a file that cannot be opened.
  EXPECT_EQ(verify(nullptr), KV_STATUS_CANNOT_OPEN);
}

#if defined(_WIN32)
// On the 32-bit build a twin called through the wrong convention corrupts
// the stack, so each is called through its own stdcall pointer type.
TEST_F(Exports, StdcallTwinsReturnWhatThePlainFunctionsReturn) {
  // Each twin is found by its decorated stdcall name; the @N suffix counts the bytes of arguments.
  auto twin_mode = library_.Find<TwinInt>("_kvSetScanMode_stdcall@4");
  auto twin_pause = library_.Find<TwinVoid>("_kvPauseScan_stdcall@0");
  auto twin_resume = library_.Find<TwinVoid>("_kvResumeScan_stdcall@0");
  auto twin_verify = library_.Find<TwinPath>("_kvVerifyDAT_stdcall@4");
  auto twin_exit = library_.Find<TwinVoid>("_kvImmediateExit_stdcall@0");
  auto twin_threads = library_.Find<TwinInt>("_kvSetScanThreads_stdcall@4");
  ASSERT_TRUE(twin_mode && twin_pause && twin_resume && twin_verify && twin_exit && twin_threads);
  // The thread range bounds hold the same through the twin: 65 refused, 0 accepted.
  EXPECT_EQ(twin_threads(65), 0);
  EXPECT_EQ(twin_threads(0), 1);

  // Mode 7 is used only to compare the two answers, whatever they are.
  EXPECT_EQ(twin_mode(7), library_.Require<PlainInt>("kvSetScanMode")(7));
  EXPECT_EQ(twin_pause(), library_.Require<PlainVoid>("kvPauseScan")());
  EXPECT_EQ(twin_resume(), library_.Require<PlainVoid>("kvResumeScan")());

  test::TempFolder folder;
  const std::string good = folder.File("KVFILE.DAT");
  test::WriteFileBytes(good, test::MakeDataFile(test::LiteralBlock({9, 8, 7, 6})));
  const std::string bad = folder.File("KVINFO.DAT");
  // A four-byte file that was not made by MakeDataFile, so verification must not report it as
  // valid.
  test::WriteFileBytes(bad, {'P', 'E', 'S', 'X'});
  auto plain_verify = library_.Require<PlainPath>("kvVerifyDAT");
  // Valid, malformed and missing paths must each give the same status through both entries.
  for (const std::string& path : {good, bad, folder.File("none")}) {
    EXPECT_EQ(twin_verify(path.c_str()), plain_verify(path.c_str())) << path;
  }
  EXPECT_EQ(twin_verify(nullptr), plain_verify(nullptr));

  auto twin_masks = library_.Find<TwinPath>("_kvSetFileMasks_stdcall@4");
  ASSERT_NE(twin_masks, nullptr);
  auto plain_masks = library_.Require<PlainPath>("kvSetFileMasks");
  // The static_cast gives the braced list a single element type; with a bare nullptr the types
  // would differ and the list could not be deduced.
  for (const char* masks : {"*.EXE;*.DLL;", "*.EXE", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(twin_masks(masks), plain_masks(masks));
  }
}
#else
// POSIX builds export no stdcall twins, under neither the decorated nor the undecorated name.
TEST_F(Exports, PosixExportsPlainNamesOnly) {
  EXPECT_EQ(library_.Find<TwinInt>("_kvSetScanMode_stdcall@4"), nullptr);
  EXPECT_EQ(library_.Find<TwinInt>("kvSetScanMode_stdcall"), nullptr);
}
#endif

// Starts a process of its own.
TEST(ExportsDeathTest, ImmediateExitEndsTheProcessWithCodeZero) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 3 separates a survivor from a call that really ended the process with 0; if the
  // library fails to load, the child also exits with 3 and the expectation fails.
  EXPECT_EXIT(
      {
        test::EngineLibrary library;
        if (library.loaded()) library.Find<PlainVoid>("kvImmediateExit")();
        std::exit(3);  // reached only if the process survived
      },
      testing::ExitedWithCode(0), "");
}

#if defined(_WIN32)
// Same check through the stdcall twin, called through its own pointer type.
TEST(ExportsDeathTest, ImmediateExitTwinEndsTheProcessWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::EngineLibrary library;
        if (library.loaded()) library.Find<TwinVoid>("_kvImmediateExit_stdcall@0")();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace kv
