#pragma once

#include "framework/app.hpp"

namespace framework::process {

// The process plug-in, named "process".
Plugin plugin();

}  // namespace framework::process
