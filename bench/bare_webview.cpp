// The floor to compare the application against: an 800×600 GTK window holding a WebKitGTK web
// view that loads one address, with nothing else.
//
//   bare_webview <url> [--echo] [--scheme <folder>]
//
// --echo answers script messages in each way WebKitGTK offers, so that a benchmark page can time
// the bare forms of a page-to-native round trip:
//   echo_call   a script message, answered by calling a page function with the message as an
//               argument (webkit_web_view_call_async_javascript_function);
//   echo_eval   a script message, answered by evaluating a script that holds the message as a
//               JSON literal (webkit_web_view_evaluate_javascript);
//   echo_reply  a script message with a reply, answered through its reply object.
// --scheme serves the files of <folder> at bare://localhost/, the way the application serves its
// own pages from a scheme of its own.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

const char* served_folder = nullptr;

void on_echo_call(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "message", "s", text);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), "window.__echo(message);",
                                                 -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_free(text);
}

void on_echo_eval(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  gchar* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  const std::string script = std::string("window.__echo(") + (json ? json : "null") + ");";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  g_free(json);
}

gboolean on_echo_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  gchar* file = g_build_filename(served_folder, path ? path : "/", nullptr);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (g_file_get_contents(file, &contents, &length, &error)) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length),
                                     g_str_has_suffix(file, ".html") ? "text/html" : nullptr);
    g_object_unref(stream);
  } else {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  bool echo = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--echo") == 0) echo = true;
    if (std::strcmp(argv[i], "--scheme") == 0 && i + 1 < argc) served_folder = argv[++i];
  }

  if (served_folder) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  if (echo) {
    g_signal_connect(content, "script-message-received::echo_call", G_CALLBACK(on_echo_call), view);
    webkit_user_content_manager_register_script_message_handler(content, "echo_call");
    g_signal_connect(content, "script-message-received::echo_eval", G_CALLBACK(on_echo_eval), view);
    webkit_user_content_manager_register_script_message_handler(content, "echo_eval");
    g_signal_connect(content, "script-message-with-reply-received::echo_reply",
                     G_CALLBACK(on_echo_reply), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo_reply",
                                                                           nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
