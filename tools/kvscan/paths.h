// The paths kvscan hands to the engine: made absolute, so that exclusion
// entries name one place and scans of relative paths meet them; and the
// install's own data folder, for a kvscan installed without settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kv::kvscan {

// `path` made absolute against the working folder, with "." and ".."
// resolved by the text alone (a link is not followed, as the engine's walk
// follows none) and without a trailing separator (but a root keeps its
// own). On Windows the system's full path name. `path` itself when it
// cannot be made absolute.
std::string AbsolutePath(const std::string& path);

// True when `path` is a folder, or a link to one.
bool IsFolder(const std::string& path);

// The folders where an installed kvscan finds the install's data, best
// first: the data folder relative to kvscan's own folder (so an install
// moved or made with another prefix still finds its own), then the one the
// build was configured for. Empty where the build set none (Windows, where
// the data lies beside kvscan).
std::vector<std::string> InstallDataFolders();

// What a report of the engine, which walks the absolute path, shows: the
// absolute part replaced by the path as it was given, so that `kvscan tree`
// prints "tree/..." as before.
class ShownPaths {
 public:
  void Set(const std::string& given, const std::string& absolute);
  std::string Show(const char* engine_path) const;

 private:
  std::string given_;
  std::string absolute_;
};

}  // namespace kv::kvscan
