#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "lib.hpp"

namespace {

// A write to a closed pipe must fail with an error instead of ending the process, and the
// standard streams must exist, or the first file opened would stand in for one of them.
void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  pthread_setname_np(pthread_self(), "main");
}

}  // namespace

int main() {
  prepare_process();
  tindra::run();
}
