#pragma once

#include "framework/app.hpp"

namespace framework::dialog {

// The dialog plug-in, named "dialog".
Plugin plugin();

}  // namespace framework::dialog
