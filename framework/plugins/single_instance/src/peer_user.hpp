#pragma once

#include <sys/types.h>

namespace framework::single_instance {

// Whether the process at the other end of the connected local socket `fd` runs as `user`, as the
// kernel recorded it when the connection was made. False when that cannot be told.
bool peer_runs_as(int fd, uid_t user);

}  // namespace framework::single_instance
