// Numbers in the settings file and in the C library's formatting and parsing, which the
// interface's fields and texts use, keep their "." in a decimal-comma locale, also once the
// folder chooser has started GTK. Runs in a process of its own: GTK starts once per process.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SettingsFile.h"
#include "TestHelpers.h"
#include "VexalPreview.h"
#include "ofSystemUtils.h"

namespace {

// Answers every open dialog with Cancel from inside the chooser's own event loop.
gboolean cancelOpenDialogs(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
}

TEST(Locale, NumbersKeepTheirPointAfterTheFolderChooserStartedGtk) {
    // A locale with a decimal comma, made here so that no system locale is needed.
    TemporaryFolder locales;
    int status = 0;
    runCommand("localedef -i de_DE -f UTF-8 " + shellQuoted(locales / "de_DE.UTF-8") + " 2>&1", &status);
    ASSERT_EQ(0, status) << "localedef could not make de_DE.UTF-8";
    setenv("LOCPATH", locales.path.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(nullptr, german);
    ASSERT_STREQ(",", nl_langinfo_l(RADIXCHAR, german));
    freelocale(german);

    ofSetupOpenGL(1024, 768, OF_WINDOW);
    TemporaryFolder folder;
    const guint answer = g_timeout_add(20, cancelOpenDialogs, nullptr);
    EXPECT_FALSE(ofSystemLoadDialog("Locale", true, folder.path).bSuccess);
    g_source_remove(answer);

    EXPECT_STREQ("C", setlocale(LC_NUMERIC, nullptr));
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", 29.97f);
    EXPECT_STREQ("29.97", text);
    EXPECT_EQ(29.5, std::strtod("29.5", nullptr));

    ofSetDataPathRoot(folder / "data/");
    {
        VexalPreview app;
        app.VideoRecordingFPS = 29.97f;
        writeSettingsFile(app);
    }
    EXPECT_NE(std::string::npos,
              readWholeFile(folder / "data/settings.xml").find("<VideoRecordingFPS>29.969999313</VideoRecordingFPS>"));
    VexalPreview read;
    readSettingsFile(read);
    EXPECT_EQ(29.97f, read.VideoRecordingFPS);
}

}  // namespace
