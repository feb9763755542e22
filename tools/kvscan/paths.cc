// kvscan's paths: absolute forms, folders, the install's data folder.
#include "paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kv::kvscan {
namespace {

#if defined(_WIN32)
constexpr const char* kSeparators = "\\/";
#else
constexpr const char* kSeparators = "/";

// "/a/./b//c/../d/" as "/a/b/d": the components of an absolute path with
// "." and empty ones dropped and ".." taking off the one before it (at the
// root it stays at the root, as the system has it).
std::string NormalizeAbsolute(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}
#endif

}  // namespace

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
#if defined(_WIN32)
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) {
      std::string full(buffer.data(), length);
      // "C:\dir\" as "C:\dir"; a root ("C:\", "\\server\share\") keeps its.
      if (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
      return full;
    }
    buffer.resize(length + 1);
  }
  return path;
#else
  if (path[0] == '/') return NormalizeAbsolute(path);
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return path;
    buffer.resize(buffer.size() * 2);
  }
  return NormalizeAbsolute(std::string(buffer.data()) + "/" + path);
#endif
}

bool IsFolder(const std::string& path) {
#if defined(_WIN32)
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

std::vector<std::string> InstallDataFolders() {
  std::vector<std::string> folders;
#if defined(KVSCAN_DATA_FROM_BINDIR) && defined(KVSCAN_INSTALL_DATADIR) && !defined(_WIN32)
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length > 0 && static_cast<size_t>(length) < buffer.size()) {
    const std::string executable(buffer.data(), static_cast<size_t>(length));
    const size_t cut = executable.rfind('/');
    if (cut != std::string::npos) {
      folders.push_back(NormalizeAbsolute(executable.substr(0, cut + 1) + KVSCAN_DATA_FROM_BINDIR));
    }
  }
  const std::string configured = KVSCAN_INSTALL_DATADIR;
  if (folders.empty() || folders.front() != configured) folders.push_back(configured);
#endif
  return folders;
}

void ShownPaths::Set(const std::string& given, const std::string& absolute) {
  given_ = given;
  absolute_ = absolute;
  // "tree/" shows its reports as "tree/x", not "tree//x".
  while (given_.size() > 1 && std::strchr(kSeparators, given_.back()) != nullptr) {
    given_.pop_back();
  }
}

std::string ShownPaths::Show(const char* engine_path) const {
  const size_t length = absolute_.size();
  if (given_ == absolute_ || std::strncmp(engine_path, absolute_.c_str(), length) != 0) {
    return engine_path;
  }
  const char next = engine_path[length];
  // Only at a boundary: the path itself, a path below it, or a member.
  if (next != '\0' && next != '|' && std::strchr(kSeparators, next) == nullptr) return engine_path;
  return given_ + (engine_path + length);
}

}  // namespace kv::kvscan
