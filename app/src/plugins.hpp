#pragma once

#include <vector>

#include "framework/app.hpp"

namespace tindra {

// The application's plug-ins in registration order, which is also their initialization order.
std::vector<framework::Plugin> registered_plugins();

}  // namespace tindra
