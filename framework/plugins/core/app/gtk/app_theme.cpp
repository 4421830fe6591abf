/*
 * With a theme, sets GTK's prefer-dark flag to match it; without one, resets that flag; does
 * nothing when GTK has no default settings.
 */
#include "../app_theme.hpp"

#include <gtk/gtk.h>

namespace framework::detail {

void set_application_theme(std::optional<Theme> theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (theme)
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::dark, nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
}

}  // namespace framework::detail
