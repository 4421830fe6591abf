#pragma once

#include "framework/app.hpp"

namespace tindra::command {

// The handler of every page call without a plug-in prefix. Returns false for a name that is not
// one of the application's commands, leaving the refusal to the framework.
bool dispatch_command(framework::PageCall& call);

}  // namespace tindra::command
