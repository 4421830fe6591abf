#pragma once

#include "framework/app.hpp"

namespace framework::http {

// The http plug-in, named "http".
Plugin plugin();

}  // namespace framework::http
