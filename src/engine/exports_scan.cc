// Exported scans and scan settings: the single-file scan, the walks (the
// classic ones and the one that reports every entry's outcome) and their
// stop, the file masks.
#include "engine/engine.h"
#include "engine/export_guard.h"
#include "kvserver.h"

namespace {

// Packs the cdecl callback, the stdcall callback and the user value into one ScanTarget. The
// classic exports pass one callback and null for the other.
int32_t Walk(char* path, ScanCallback callback, ScanCallbackStdcall stdcall_callback,
             int32_t user_value) {
  return kv::TheEngine().ScanFileOrDirectory(
      path, kv::ScanTarget{callback, stdcall_callback, user_value});
}

}  // namespace

extern "C" {

KV_EXPORT _PEST_INFORMATION* KV_CDECL kvScanSingleFile(const char* path) {
  return kv::Guarded<_PEST_INFORMATION*>(nullptr,
                                         [path] { return kv::TheEngine().ScanSingleFile(path); });
}

KV_EXPORT int32_t KV_CDECL kvScanFileOrDirectory_Internal(char* path, ScanCallback callback,
                                                          ScanCallbackStdcall stdcall_callback,
                                                          int32_t user_value) {
  // This export does not resume first, so after kvPauseScan its walk waits at the first directory
  // entry until something resumes.
  return kv::Guarded(0, [&] { return Walk(path, callback, stdcall_callback, user_value); });
}

KV_EXPORT int32_t KV_CDECL kvScanFileOrDirectory(char* path, ScanCallback callback,
                                                 int32_t user_value) {
  return kv::Guarded(0, [&] {
    // Resuming first means a pause left over from an earlier scan cannot stop this walk at its
    // first entry.
    kv::TheEngine().ResumeScan();
    return Walk(path, callback, nullptr, user_value);
  });
}

#if defined(_WIN32)
// The callee-pops twin takes a callee-pops callback: it cannot merely call
// the plain function.
int32_t KV_STDCALL kvScanFileOrDirectory_stdcall(char* path, ScanCallbackStdcall callback,
                                                 int32_t user_value) {
  // The stdcall callback goes into the second slot of the ScanTarget, and the cdecl slot stays
  // null.
  return kv::Guarded(0, [&] {
    kv::TheEngine().ResumeScan();
    return Walk(path, nullptr, callback, user_value);
  });
}
#endif

KV_EXPORT int32_t KV_CDECL kvScanFileOrDirectoryEx(const char* path, uint32_t flags,
                                                   KvScanReportCallback callback, void* context) {
  return kv::Guarded(0, [&] {
    kv::TheEngine().ResumeScan();
    // The Extended target also carries `flags` and `context`, and the cdecl callback fills its
    // first slot.
    return kv::TheEngine().ScanFileOrDirectory(
        path, kv::ScanTarget::Extended(callback, nullptr, context, flags));
  });
}

#if defined(_WIN32)
int32_t KV_STDCALL kvScanFileOrDirectoryEx_stdcall(const char* path, uint32_t flags,
                                                   KvScanReportCallbackStdcall callback,
                                                   void* context) {
  return kv::Guarded(0, [&] {
    kv::TheEngine().ResumeScan();
    // As above, but the callee-pops report callback fills the second slot.
    return kv::TheEngine().ScanFileOrDirectory(
        path, kv::ScanTarget::Extended(nullptr, callback, context, flags));
  });
}
#endif

KV_EXPORT int32_t KV_CDECL kvScanFileOrDirectory_async(char* path, ScanCallback callback,
                                                       int32_t user_value) {
  // The engine checks for null arguments, resumes and starts the thread itself; this export only
  // forwards the result, 1 or 0.
  return kv::Guarded(
      0, [&] { return kv::TheEngine().ScanFileOrDirectoryAsync(path, callback, user_value); });
}

KV_EXPORT int32_t KV_CDECL kvSetFileMasks(const char* masks) {
  // FileMasks::Set's result is returned to the host unchanged.
  return kv::Guarded(0, [masks] { return kv::TheEngine().file_masks().Set(masks); });
}

}  // extern "C"
