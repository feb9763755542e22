// Closing a POSIX descriptor for UniqueFd.
#include <unistd.h>

#include "platform/unique_handle.h"

namespace kv::platform {

// close(2) is not retried on EINTR: on Linux the descriptor is gone either
// way, and closing it again could close one another thread just opened.
bool FdTraits::Close(int fd) noexcept { return ::close(fd) == 0; }

}  // namespace kv::platform
