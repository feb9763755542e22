// The unzip library the archive scanner relies on, looked up once per process,
// with its operations typed as the library's header declares them.
#pragma once

#include "unzip32.h"

namespace kv {

struct UnzipLibrary {
  using UnzipToMemoryFn = int(UNZIP32_CALL*)(char*, char*, Unzip32Callbacks*, Unzip32Buffer*);
  using SingleEntryUnzipFn = int(UNZIP32_CALL*)(int, char**, int, char**, Unzip32Options*,
                                                Unzip32Callbacks*);
  using FreeMemoryBufferFn = void(UNZIP32_CALL*)(Unzip32Buffer*);
  using ListIndexedFn = int(UNZIP32_CALL*)(const char*, Unzip32IndexedMemberFn, void*);
  using UnzipToMemoryByIndexFn = int(UNZIP32_CALL*)(const char*, uint32_t, Unzip32Callbacks*,
                                                    Unzip32Buffer*);
  using HeadByIndexFn = uint32_t(UNZIP32_CALL*)(const char*, uint32_t, Unzip32Callbacks*, char*,
                                                uint32_t);

  void* module = nullptr;
  void* init = nullptr;         // "Wiz_Init": looked up only
  void* set_options = nullptr;  // "Wiz_SetOpts": looked up only
  UnzipToMemoryFn unzip_to_memory = nullptr;
  SingleEntryUnzipFn single_entry_unzip = nullptr;
  FreeMemoryBufferFn free_memory_buffer = nullptr;

  // Optional: our own library adds them, a third-party one may not. Listing
  // with each member's directory index and extraction by that index reach
  // members that share a name with an earlier one.
  ListIndexedFn list_indexed = nullptr;                       // "kvUnzipListIndexed"
  UnzipToMemoryByIndexFn unzip_to_memory_by_index = nullptr;  // "kvUnzipToMemoryByIndex"
  // Optional too: a member's first bytes without extracting it whole, to
  // tell a nested archive of any size by its content.
  HeadByIndexFn head_by_index = nullptr;  // "kvUnzipHeadByIndex"

  // Optional: gzip streams and tar archives, from a file or from memory,
  // and the kind of container a file's first bytes start.
  using ContainerKindFn = int(UNZIP32_CALL*)(const char*, uint32_t);
  using ContainerListFn = int(UNZIP32_CALL*)(int, const Unzip32Source*, Unzip32IndexedMemberFn,
                                             void*);
  using ContainerToMemoryFn = int(UNZIP32_CALL*)(int, const Unzip32Source*, uint32_t,
                                                 Unzip32Callbacks*, Unzip32Buffer*);
  using ContainerHeadFn = uint32_t(UNZIP32_CALL*)(int, const Unzip32Source*, uint32_t, char*,
                                                  uint32_t);
  ContainerKindFn container_kind = nullptr;           // "kvContainerKind"
  ContainerListFn container_list = nullptr;           // "kvContainerList"
  ContainerToMemoryFn container_to_memory = nullptr;  // "kvContainerToMemory"
  ContainerHeadFn container_head = nullptr;           // "kvContainerHead"
  bool reads_containers() const {
    return container_kind && container_list && container_to_memory && container_head;
  }

  // All five operations present: archive members can be scanned.
  bool ready = false;

  // Loads the unzip library `name` (the platform's by default; a path loads
  // that file) and looks up its operations; a missing library or operation
  // leaves `ready` false.
  static UnzipLibrary Load(const char* name = nullptr);
};

}  // namespace kv
