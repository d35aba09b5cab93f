// The toolkit's native dialogs over GTK 3: the file and folder chooser behind the interface's
// Browse... buttons.
#include "ofSystemUtils.h"

#include <gtk/gtk.h>

#include <mutex>

namespace {

bool (*cancelRequested)() = nullptr;

bool cancelIsRequested() {
    return cancelRequested && cancelRequested();
}

// While gtk_dialog_run turns its own loop: ends the dialog as Cancel once asked to.
gboolean answerCancelRequest(gpointer dialog) {
    if (cancelIsRequested())
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
}
constexpr guint cancelRequestPeriodMs = 100;

bool gtkReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // GTK would take the C library's locale from the environment; with a decimal comma
        // there, numbers written to files and read from fields would change form.
        gtk_disable_setlocale();
        ready = gtk_init_check(nullptr, nullptr);
    });
    return ready;
}

// Lets GTK unmap a destroyed dialog before control goes back to the caller's window.
void flushGtkEvents() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

}  // namespace

ofFileDialogResult ofSystemLoadDialog(std::string windowTitle, bool folderSelection, std::string defaultPath) {
    ofFileDialogResult result;
    if (cancelIsRequested() || !gtkReady())
        return result;

    const GtkFileChooserAction action =
        folderSelection ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(windowTitle.c_str(), nullptr, action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, folderSelection ? "_Select" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!defaultPath.empty()) {
        if (g_file_test(defaultPath.c_str(), G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(chooser, defaultPath.c_str());
        else
            gtk_file_chooser_set_filename(chooser, defaultPath.c_str());
    }

    const guint cancelWatch = g_timeout_add(cancelRequestPeriodMs, answerCancelRequest, dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(cancelWatch);
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
            result.bSuccess = true;
            result.filePath = chosen;
            gchar* name = g_path_get_basename(chosen);
            result.fileName = name;
            g_free(name);
            g_free(chosen);
        }
    }
    gtk_widget_destroy(dialog);
    flushGtkEvents();
    return result;
}

void ofSetDialogCancelRequest(bool (*requested)()) {
    cancelRequested = requested;
}
