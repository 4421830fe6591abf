#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace framework::single_instance {

// Called for each later launch, on a worker thread of the runtime, one call at a time.
using SecondLaunchHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

// The single-instance plug-in, named "single-instance". While it is set up, a launch that finds
// a running instance hands over its arguments and working folder and ends the process with
// status 0; otherwise this process listens for later launches until it exits.
Plugin plugin(SecondLaunchHandler on_second_launch);

}  // namespace framework::single_instance
