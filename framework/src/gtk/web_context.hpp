#pragma once

#include <webkit2/webkit2.h>

#include "../app_core.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

// The web context a window's web view belongs to: the application's shared one (its data under
// the per-user folders), or a private one for an incognito or proxied window. Each has the
// application protocol registered.
Result<GObjectPtr<WebKitWebContext>> web_context_for(detail::AppCore& app,
                                                     const WindowSettings& settings);

}  // namespace framework::gtk
