// Start and stop, the single-file scan and the pest information through the
// loaded library, as a host calls them; on Windows every twin is called
// through its own convention and compared with its plain function.
#include <gtest/gtest.h>

#include "kvserver.h"
#include "support/engine_fixture.h"
#include "support/engine_library.h"

namespace kv {
namespace {

using InitializeFn = int32_t(KV_CDECL*)(void);
using ScanFn = _PEST_INFORMATION*(KV_CDECL*)(const char*);
using FreeFn = int32_t(KV_CDECL*)(_PEST_INFORMATION*);
using DetailsFn = int32_t(KV_CDECL*)(uint32_t, _DETAILED_PEST_INFORMATION**);
using DetailsByNameFn = int32_t(KV_CDECL*)(const char*, _DETAILED_PEST_INFORMATION**);
using DetailsByIndexFn = _DETAILED_PEST_INFORMATION*(KV_CDECL*)(int32_t);
using FreeDetailsFn = int32_t(KV_CDECL*)(_DETAILED_PEST_INFORMATION*);

// Each test starts from an engine initialized against the fixture's data folder and stops it
// afterwards, so no test depends on what an earlier one loaded.
class LifecycleExports : public testing::Test {
 protected:
  // The steps run in a fixed order: the library must be loaded, the data folder set, and only then
  // kvServerInitialize called.
  void SetUp() override {
    // If loading fails, the test stops here and the message shows the path the library was looked
    // for at.
    ASSERT_TRUE(library_.loaded()) << library_.path();
    // Runs before the data folder is handed to the library and before initialization.
    fixture_.WritePestInfo();
    // The library's engine outlives each test (one process under wine), and
    // a data folder left by an earlier search would be tried first.
    library_.Require<int32_t(KV_CDECL*)(const char*)>("kvSetDATFolder")(
        fixture_.data().path().string().c_str());
    // Initialization reports success with 0, unlike the control exports, which answer 1.
    ASSERT_EQ(library_.Require<InitializeFn>("kvServerInitialize")(), 0);
  }
  // Deinitializes so that the next test's SetUp initializes the engine again instead of reusing
  // this state.
  void TearDown() override {
    // The if keeps a lookup that yields no pointer from being called.
    if (auto deinitialize = library_.Require<InitializeFn>("kvServerDeinitialize")) deinitialize();
  }

  // The loaded engine library; every export in these tests is reached through it by name.
  test::EngineLibrary library_;
  // Owns the data folder and the sample files (trojan, clean, complemented) that the tests scan.
  test::EngineFixture fixture_;
};

// Return codes differ per export: the deallocators answer 1, the details lookup answers 0 on
// success and 10 for a null name, and the scan answers with a record or null.
TEST_F(LifecycleExports, ScanAndPestInformationWorkThroughTheLibrary) {
  auto scan = library_.Require<ScanFn>("kvScanSingleFile");
  auto release = library_.Require<FreeFn>("kvDeallocatePestInformation");
  // The returned record belongs to the caller until it is passed back to
  // kvDeallocatePestInformation.
  _PEST_INFORMATION* found = scan(fixture_.trojan_path().c_str());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->dwPestID, test::kTrojanId);
  // The record goes back to the library that allocated it; 1 means it was accepted.
  EXPECT_EQ(release(found), 1);
  // A clean file yields no record at all, not an empty one, so there is nothing to free.
  EXPECT_EQ(scan(fixture_.clean_path().c_str()), nullptr);
  EXPECT_EQ(scan(nullptr), nullptr);

  auto details = library_.Require<DetailsFn>("kvGetDetailedPestInformation");
  auto free_details = library_.Require<FreeDetailsFn>("kvDeallocateDetailedPestInformation");
  _DETAILED_PEST_INFORMATION* out = nullptr;
  // ASSERT rather than EXPECT, so out is never dereferenced after a failed lookup.
  ASSERT_EQ(details(test::kTrojanId, &out), 0);
  EXPECT_STREQ(out->lpszText1, "Trojan");
  EXPECT_EQ(free_details(out), 1);
  // Freeing null is accepted as success, so a host may free unconditionally.
  EXPECT_EQ(free_details(nullptr), 1);
  // A null name is refused with 10 and does not crash.
  EXPECT_EQ(
      library_.Require<DetailsByNameFn>("kvGetDetailedPestInformationFromName")(nullptr, &out), 10);
  EXPECT_EQ(library_.Require<DetailsByIndexFn>("kvGetDetailedPestInfoByIndex")(0),
            nullptr);  // not loaded
}

// A host that sets its data folder reads KVINFO.DAT from there too, which
// the classic search never does; the data folder stays as set.
TEST_F(LifecycleExports, PestInformationLoadsFromAFolderTheHostNames) {
  using LoadFromFn = int32_t(KV_CDECL*)(const char*);
  // Loads pest information from a folder the caller passes; 0 is success and 2 is the refusal seen
  // below.
  auto load_from = library_.Require<LoadFromFn>("kvLoadPestInfoFrom");
  auto unload = library_.Require<InitializeFn>("kvUnloadPestInfo");
  auto by_index = library_.Require<DetailsByIndexFn>("kvGetDetailedPestInfoByIndex");
  auto free_details = library_.Require<FreeDetailsFn>("kvDeallocateDetailedPestInformation");
  // Reads the current data folder into a 4097-byte buffer but offers 4096, which keeps one NUL
  // spare; c_str() then trims the string at the first NUL so only what the library wrote is kept.
  auto folder_of = [&] {
    std::string folder(4097, '\0');
    library_.Require<int32_t(KV_CDECL*)(char*, int32_t)>("kvGetDATFolder")(folder.data(), 4096);
    return std::string(folder.c_str());
  };
  const std::string data = fixture_.data().path().string();
  // Captured before any load so each pass can show that kvLoadPestInfoFrom leaves the data folder
  // as it was.
  const std::string before = folder_of();

  // The same folder is given with and without a trailing separator, for example "<data>" and
  // "<data>/", and both must load.
  for (const std::string& folder : {data, data + "/"}) {
    ASSERT_EQ(load_from(folder.c_str()), 0) << folder;
    // Index 0 exists only while information is loaded; the record is the caller's to free.
    _DETAILED_PEST_INFORMATION* first = by_index(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(free_details(first), 1);
    EXPECT_EQ(folder_of(), before);
    // Unload reports 0 and leaves nothing behind, so the next pass starts from an empty state.
    EXPECT_EQ(unload(), 0);
    EXPECT_EQ(by_index(0), nullptr);  // the one reference is gone
  }
  // A folder that does not exist and a null path are both refused with 2.
  EXPECT_EQ(load_from((data + "/no such folder").c_str()), 2);
  EXPECT_EQ(load_from(nullptr), 2);
  // A refused load leaves nothing loaded.
  EXPECT_EQ(by_index(0), nullptr);
#if defined(_WIN32)
  // The stdcall twin is exported under a decorated name; the @4 suffix is stdcall decoration for
  // four bytes of arguments, here the one pointer.
  auto twin = library_.Find<int32_t(KV_STDCALL*)(const char*)>("_kvLoadPestInfoFrom_stdcall@4");
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin(data.c_str()), 0);
  EXPECT_EQ(unload(), 0);
  // A null path is refused with the same code through the twin.
  EXPECT_EQ(twin(nullptr), 2);
#endif
}

#if defined(_WIN32)
// Each stdcall twin is called through its own stdcall pointer type and must return what the plain
// function returns for the same input.
TEST_F(LifecycleExports, StdcallTwinsReturnWhatThePlainFunctionsReturn) {
  using TwinVoid = int32_t(KV_STDCALL*)(void);
  using TwinScan = _PEST_INFORMATION*(KV_STDCALL*)(const char*);
  using TwinDetails = int32_t(KV_STDCALL*)(uint32_t, _DETAILED_PEST_INFORMATION**);
  using TwinByName = int32_t(KV_STDCALL*)(const char*, _DETAILED_PEST_INFORMATION**);
  using TwinByIndex = _DETAILED_PEST_INFORMATION*(KV_STDCALL*)(int32_t);
  using TwinFreeDetails = int32_t(KV_STDCALL*)(_DETAILED_PEST_INFORMATION*);
  auto initialize = library_.Find<TwinVoid>("_kvServerInitialize_stdcall@0");
  auto deinitialize = library_.Find<TwinVoid>("_kvServerDeinitialize_stdcall@0");
  auto scan = library_.Find<TwinScan>("_kvScanSingleFile_stdcall@4");
  auto load = library_.Find<TwinVoid>("_kvLoadPestInfo_stdcall@0");
  auto unload = library_.Find<TwinVoid>("_kvUnloadPestInfo_stdcall@0");
  auto details = library_.Find<TwinDetails>("_kvGetDetailedPestInformation_stdcall@8");
  auto by_name = library_.Find<TwinByName>("_kvGetDetailedPestInformationFromName_stdcall@8");
  auto by_index = library_.Find<TwinByIndex>("_kvGetDetailedPestInfoByIndex_stdcall@4");
  auto free_details =
      library_.Find<TwinFreeDetails>("_kvDeallocateDetailedPestInformation_stdcall@4");
  // All twins must be present before any is called, so a missing export fails here and not as a
  // null call.
  ASSERT_TRUE(initialize && deinitialize && scan && load && unload && details && by_name &&
              by_index && free_details);

  // Initialize runs twice, once per entry point; only equality of the two results is checked.
  EXPECT_EQ(initialize(), library_.Require<InitializeFn>("kvServerInitialize")());
  // The complemented file is scanned through both entries; the records must agree on dwPVT and
  // file name.
  _PEST_INFORMATION* twin_found = scan(fixture_.complemented_path().c_str());
  _PEST_INFORMATION* plain_found =
      library_.Require<ScanFn>("kvScanSingleFile")(fixture_.complemented_path().c_str());
  ASSERT_TRUE(twin_found && plain_found);
  EXPECT_EQ(twin_found->dwPVT, plain_found->dwPVT);
  EXPECT_STREQ(twin_found->lpszFileName, plain_found->lpszFileName);
  // Both records are freed through the plain deallocator, so records from the twin must be
  // accepted by it.
  library_.Require<FreeFn>("kvDeallocatePestInformation")(twin_found);
  library_.Require<FreeFn>("kvDeallocatePestInformation")(plain_found);

  // Pest information is loaded through both entries; index 1 is then read through each.
  EXPECT_EQ(load(), library_.Require<InitializeFn>("kvLoadPestInfo")());
  _DETAILED_PEST_INFORMATION* from_twin = by_index(1);
  _DETAILED_PEST_INFORMATION* from_plain =
      library_.Require<DetailsByIndexFn>("kvGetDetailedPestInfoByIndex")(1);
  ASSERT_TRUE(from_twin && from_plain);
  EXPECT_EQ(from_twin->dwPestID, from_plain->dwPestID);
  // The two frees are compared as results, which also releases both records.
  EXPECT_EQ(free_details(from_twin),
            library_.Require<FreeDetailsFn>("kvDeallocateDetailedPestInformation")(from_plain));

  _DETAILED_PEST_INFORMATION* out = nullptr;
  // An unknown ID and an unknown name are checked only for equal return codes between twin and
  // plain, not for a particular value.
  EXPECT_EQ(details(999, &out),
            library_.Require<DetailsFn>("kvGetDetailedPestInformation")(999, &out));
  EXPECT_EQ(by_name("nobody", &out), library_.Require<DetailsByNameFn>(
                                         "kvGetDetailedPestInformationFromName")("nobody", &out));
  EXPECT_EQ(unload(), library_.Require<InitializeFn>("kvUnloadPestInfo")());
  EXPECT_EQ(deinitialize(), library_.Require<InitializeFn>("kvServerDeinitialize")());
}
#endif

}  // namespace
}  // namespace kv
