#pragma once

#include <webkit2/webkit2.h>

namespace framework::gtk {

// Shows the print dialog for the page in `view` and returns while it is open. When the user
// confirms, the page prints with the chosen printer and settings; the engine's own dialog would
// instead run a nested main loop until it closes.
void show_print_dialog(WebKitWebView* view);

}  // namespace framework::gtk
