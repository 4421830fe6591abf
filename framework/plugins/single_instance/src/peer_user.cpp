/*
 * Reads the peer credentials the kernel recorded for a local socket and reports whether their user
 * id matches.
 */
#include "peer_user.hpp"

#include <sys/socket.h>

namespace framework::single_instance {

bool peer_runs_as(int fd, uid_t user) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  return peer.uid == user;
}

}  // namespace framework::single_instance
