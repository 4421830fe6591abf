#pragma once

#include "framework/app.hpp"

namespace framework::fs {

// The fs plug-in, named "fs".
Plugin plugin();

}  // namespace framework::fs
