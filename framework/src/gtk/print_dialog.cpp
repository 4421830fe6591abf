/*
 * Shows the GTK Unix print dialog for a web view and, when the person confirms, prints the view
 * with the chosen settings, page setup and printer. Each dialog gets a PrintRequest holding a
 * reference to the view; the response handler reads it and the destroy handler deletes it. Each
 * print operation then holds itself until its finished signal.
 */
#include "print_dialog.hpp"

#include <gtk/gtkunixprint.h>

#include <memory>

#include "gobject_ptr.hpp"

namespace framework::gtk {
namespace {

// Lives as long as its dialog.
struct PrintRequest {
  // Keeps the view alive while the dialog is open.
  GObjectPtr<WebKitWebView> view;
};

void on_print_finished(WebKitPrintOperation* operation, gpointer) {
  g_object_unref(operation);  // the reference taken when printing started
}

void on_response(GtkDialog* dialog, gint response, gpointer request_ptr) {
  auto* request = static_cast<PrintRequest*>(request_ptr);
  if (response == GTK_RESPONSE_OK) {
    GtkPrintUnixDialog* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    // get_settings returns a new reference, which adopt takes over.
    auto settings =
        GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(print_dialog));
    // The chosen printer's name is written into the settings handed to the operation.
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog))
      gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    WebKitPrintOperation* operation = webkit_print_operation_new(request->view.get());
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation,
                                          gtk_print_unix_dialog_get_page_setup(print_dialog));
    // The operation keeps itself until the engine reports it finished (or failed, which is
    // followed by finished).
    g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), nullptr);
    webkit_print_operation_print(operation);
  }
  // Any response destroys the dialog, which runs on_dialog_destroy and frees the request.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_dialog_destroy(GtkWidget*, gpointer request_ptr) {
  // Deleting the request releases its reference to the view.
  std::unique_ptr<PrintRequest> request(static_cast<PrintRequest*>(request_ptr));
}

}  // namespace

void show_print_dialog(WebKitWebView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // The dialog has no parent when the view is not inside a window.
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  // Destroying the parent window also destroys the dialog, which frees the request.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), TRUE);
  auto request =
      std::make_unique<PrintRequest>(PrintRequest{GObjectPtr<WebKitWebView>::retain(view)});
  // The response handler only borrows the request, which the destroy handler owns and frees after
  // any response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroy), request.release());
  gtk_widget_show(dialog);
}

}  // namespace framework::gtk
