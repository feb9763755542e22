// Engine construction, process attach and the small control operations.
#include "engine/engine.h"

#include "platform/modules.h"
#include "platform/scratch_folder.h"
#include "scan/walk_source.h"

namespace kv {

Engine::Engine(EngineOptions options)
    : exclusions_(std::move(options.exclusions)),
      database_(options.watcher_check_interval_ms, options.watcher_settle_interval_ms),
      unzip_library_name_(std::move(options.unzip_library)),
      archive_limits_(options.archive_limits) {
  // Runs last in the constructor, after every member initializer has finished.
  AttachToProcess();
}

void Engine::AttachToProcess() {
  pause_event_ = std::make_unique<platform::ManualResetEvent>(true);
  scan_paused_ = false;
}

void Engine::LoadUnzipLibraryOnce() {
  // call_once makes concurrent first callers wait, so the library lookup and scratch cleanup
  // happen once per engine.
  std::call_once(unzip_once_, [this] {
    unzip_ =
        UnzipLibrary::Load(unzip_library_name_.empty() ? nullptr : unzip_library_name_.c_str());
    platform::RemoveAbandonedScratchFolders();
    // The release store follows the write of `unzip_`, so a reader whose acquire load sees true
    // also sees the finished library.
    unzip_loaded_.store(true, std::memory_order_release);
  });
}

const UnzipLibrary& Engine::unzip() const {
  // Until the flag is set, callers get this empty library instead of touching `unzip_` while it
  // may still be written.
  static const UnzipLibrary kAbsent;
  return unzip_loaded_.load(std::memory_order_acquire) ? unzip_ : kAbsent;
}

int32_t Engine::SetScanMode(int32_t mode) {
  scan_mode_.store(mode, std::memory_order_relaxed);
  return 1;
}

uint32_t Engine::SetArchiveKinds(uint32_t kinds) {
  // Bits outside kAllArchiveKinds are dropped before storing; the returned value is the previous
  // set.
  return archive_kinds_.exchange(kinds & kAllArchiveKinds, std::memory_order_relaxed);
}

int32_t Engine::SetScanThreads(int32_t count) {
  // For example, -1 or kMaxReadAheadThreads + 1 returns 0 and leaves the stored count unchanged.
  if (count < 0 || count > kMaxReadAheadThreads) return 0;
  scan_threads_.store(count, std::memory_order_relaxed);
  return 1;
}

int Engine::scan_threads() const {
  const int32_t count = scan_threads_.load(std::memory_order_relaxed);
  // A stored 0 means the engine's choice and is reported as kDefaultReadAheadThreads.
  return count == 0 ? kDefaultReadAheadThreads : count;
}

int32_t Engine::PauseScan() {
  // The gate closes before the flag rises, so a walk that sees the flag finds the gate already
  // shut.
  pause_event_->Reset();
  scan_paused_.store(true);
  return 1;
}

int32_t Engine::ResumeScan() {
  // The gate opens before the flag falls, so a walk that read the flag just before finds an open
  // gate and does not block.
  pause_event_->Set();
  scan_paused_.store(false);
  return 1;
}

int32_t Engine::ImmediateExit() { return platform::TerminateCurrentProcess(); }

void Engine::WaitWhilePaused() {
  // A walk that is not paused skips the event by checking the flag alone.
  if (scan_paused_.load()) pause_event_->Wait();
}

int32_t Engine::StopScan() {
  // Running walks compare this counter with the value they started with, so each of them sees the
  // change.
  stop_generation_.fetch_add(1);
  // A paused walk wakes to see the request.
  ResumeScan();
  return 1;
}

}  // namespace kv
