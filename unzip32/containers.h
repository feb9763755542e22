// The operations behind the head-of-member export and the gzip and tar
// exports; each returns the export's own result and never throws.
#pragma once

#include <cstdint>

#include "unzip32.h"

namespace kv::unzip32 {

uint32_t ExtractZipHead(const char* archive_path, uint32_t index, Unzip32Callbacks* callbacks,
                        char* buffer, uint32_t size);

int ContainerKind(const char* head, uint32_t length);

int ListContainer(int kind, const Unzip32Source* source, Unzip32IndexedMemberFn callback,
                  void* context);

// Nonzero on success, as Wiz_UnzipToMemory.
int ContainerToMemory(int kind, const Unzip32Source* source, uint32_t index,
                      Unzip32Callbacks* callbacks, Unzip32Buffer* buffer);

uint32_t ContainerHead(int kind, const Unzip32Source* source, uint32_t index, char* buffer,
                       uint32_t size);

}  // namespace kv::unzip32
