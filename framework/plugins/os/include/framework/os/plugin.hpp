#pragma once

#include "framework/app.hpp"

namespace framework::os {

// The os plug-in, named "os".
Plugin plugin();

}  // namespace framework::os
