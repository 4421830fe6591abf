// The floor to compare the application against: a GTK window holding a WebKitGTK web view that
// loads one address, with nothing else. With --echo it also answers script messages on the
// channel "echo" by calling back into the page, the bare form of a page-to-native round trip.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

void on_echo(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "message", "s", text);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), "window.__echo(message);",
                                                 -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  const bool echo = argc > 2 && std::strcmp(argv[2], "--echo") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  if (echo) {
    g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_echo), view);
    webkit_user_content_manager_register_script_message_handler(content, "echo");
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
