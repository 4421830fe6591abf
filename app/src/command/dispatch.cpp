#include "dispatch.hpp"

namespace tindra::command {

bool dispatch_command(framework::PageCall&) {
  return false;
}

}  // namespace tindra::command
