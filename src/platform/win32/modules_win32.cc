// Win32 libraries and process control.
#include <windows.h>

#include <cstring>

#include "platform/modules.h"

namespace kv::platform {

const char* const kUnzipLibraryName = "unzip32.dll";

namespace {

// Folder of `module` (null: the program), with its trailing separator, or
// empty when it cannot be told.
std::string ModuleFolder(HMODULE module) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  path.resize(separator + 1);
  return path;
}

// The engine DLL, or the program when the engine is linked into it.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&OwnModule), &module);
  return module;
}

// Loads the library at an absolute path; what it imports is looked for
// beside it and in the system folder, never in the current folder or PATH.
// Windows 7 without update KB2533623 knows no search flags: there the
// library's own folder comes first, then the default order.
HMODULE LoadAtPath(const std::string& path) {
  HMODULE module = ::LoadLibraryExA(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

}  // namespace

// A bare name is looked for in the engine's own folder, then in the host
// program's, and nowhere else: the system's search order would take a
// planted copy from the current folder (a downloads folder, say) or PATH.
void* LoadLibraryByName(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  if (std::strpbrk(name, "\\/:") != nullptr) {
    std::string full(MAX_PATH, '\0');
    const DWORD length =
        ::GetFullPathNameA(name, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return nullptr;
    full.resize(length);
    return reinterpret_cast<void*>(LoadAtPath(full));
  }
  for (const std::string& folder : {ModuleFolder(OwnModule()), ModuleFolder(nullptr)}) {
    if (folder.empty()) continue;
    if (HMODULE module = LoadAtPath(folder + name)) return reinterpret_cast<void*>(module);
  }
  return nullptr;
}

void* FindLibrarySymbol(void* library, const char* symbol) {
  if (library == nullptr || symbol == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

bool UnloadLibrary(void* library) {
  return library != nullptr && ::FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

std::string HostExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

int32_t TerminateCurrentProcess() {
  HANDLE self = ::OpenProcess(PROCESS_TERMINATE, FALSE, ::GetCurrentProcessId());
  if (self == nullptr) return 0;
  const BOOL terminated = ::TerminateProcess(self, 0);
  ::CloseHandle(self);
  return terminated ? 1 : 0;
}

}  // namespace kv::platform
