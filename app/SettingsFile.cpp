// Reading and writing data/settings.xml through ofxXmlSettings; called from VexalPreview's
// setup and exit hooks.
#include "SettingsFile.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "VexalPreview.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofxXmlSettings.h"

namespace {

const std::string rootTag = "VexalPreview";
const std::string fileName = "settings.xml";
const std::string unreadableSuffix = ".unreadable";

// The getter's type follows the fallback's; the fallback is what an element without text gives.
template <class Field, class Fallback>
void readKey(ofxXmlSettings& xml, const std::string& key, const Fallback& fallback, Field& field) {
    if (xml.tagExists(key, 0)) {
        field = static_cast<Field>(xml.getValue(key, fallback, 0));
    }
}

template <class Value>
void writeKey(ofxXmlSettings& xml, int root, const std::string& key, const Value& value) {
    xml.setValue(rootTag + ":" + key, value, root);
}

}  // namespace

void readSettingsFile(VexalPreview& app) {
    ofxXmlSettings xml;
    if (!xml.loadFile(ofToDataPath("") + fileName)) {
        ofLog(OF_LOG_ERROR, "Application Settings xml file not loaded. Check file path");
    }
    // A file that did not load leaves the document empty, never half read. Without a root of
    // that name in the document, the appended empty one is entered and every key keeps its value.
    xml.addTag(rootTag);
    xml.pushTag(rootTag, 0);

    readKey(xml, "SelectedReceiverFamily", std::string(), app.SelectedReceiverFamily);
    readKey(xml, "YAxisInverted", 1, app.YAxisInverted);
    readKey(xml, "ReceiverLayout", 1, app.ReceiverLayout);
    readKey(xml, "GridRow", 2, app.GridRow);
    readKey(xml, "GridColumn", 5, app.GridColumn);
    readKey(xml, "WindowSizeAutomatic", 1, app.WindowSizeAutomatic);
    readKey(xml, "RecordingPath", std::string(), app.RecordingPath);
    readKey(xml, "ScreenshotWidth", 1920, app.ScreenshotWidth);
    readKey(xml, "ScreenshotHeight", 1080, app.ScreenshotHeight);
    readKey(xml, "ScreenshotFormat", 1, app.ScreenshotFormat);
    readKey(xml, "VideoRecordingWidth", 1920, app.VideoRecordingWidth);
    readKey(xml, "VideoRecordingHeight", 1080, app.VideoRecordingHeight);
    readKey(xml, "VideoRecordingFPS", 30.0, app.VideoRecordingFPS);
    readKey(xml, "VideoRecordingCodec", std::string("Hap"), app.VideoRecordingCodec);
}

void writeSettingsFile(const VexalPreview& app) {
    ofxXmlSettings xml;
    const int root = xml.addTag(rootTag);

    writeKey(xml, root, "SelectedReceiverFamily", app.SelectedReceiverFamily);
    writeKey(xml, root, "YAxisInverted", app.YAxisInverted ? 1 : 0);
    writeKey(xml, root, "ReceiverLayout", app.ReceiverLayout);
    writeKey(xml, root, "GridRow", app.GridRow);
    writeKey(xml, root, "GridColumn", app.GridColumn);
    writeKey(xml, root, "WindowSizeAutomatic", app.WindowSizeAutomatic ? 1 : 0);
    writeKey(xml, root, "RecordingPath", app.RecordingPath);
    writeKey(xml, root, "ScreenshotWidth", app.ScreenshotWidth);
    writeKey(xml, root, "ScreenshotHeight", app.ScreenshotHeight);
    writeKey(xml, root, "ScreenshotFormat", app.ScreenshotFormat);
    writeKey(xml, root, "VideoRecordingWidth", app.VideoRecordingWidth);
    writeKey(xml, root, "VideoRecordingHeight", app.VideoRecordingHeight);
    writeKey(xml, root, "VideoRecordingFPS", static_cast<double>(app.VideoRecordingFPS));
    writeKey(xml, root, "VideoRecordingCodec", app.VideoRecordingCodec);

    ofDirectory folder(ofToDataPath(""));
    if (!folder.exists()) {
        folder.create(true);
    }
    // The reader loads data/settings.xml, so the file goes into that same folder. It is
    // printed beside the old one, which it replaces only once whole: a full disk keeps the
    // old settings rather than leaving a cut document that loses them all.
    const std::string path = folder.getAbsolutePath() + "/" + fileName;
    ofFileReplacement replacement(path);
    // Whatever is there that the reader could not load may still hold settings someone wants
    // back; a folder is moved aside whole. A folder elsewhere that a link names stays where its
    // owner put it, and the save then fails.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status found = fs::symlink_status(path, error);
    const bool linkedFolder = fs::is_symlink(found) && fs::is_directory(path, error);
    ofxXmlSettings earlier;
    if (fs::exists(found) && !linkedFolder && !earlier.loadFile(path)) {
        replacement.keepReplaced(unreadableSuffix);
    }
    if (FILE* file = replacement.file()) {
        xml.doc.SaveFile(file);   // a failed write is found by the commit
    }
    const bool saved = replacement.commit(true);
    if (!replacement.kept().empty()) {
        ofLogWarning() << "Application Settings xml file could not be read; it was kept as " << replacement.kept()
                       << " and replaced by the current settings";
    }
    if (!saved) {
        ofLogError() << "Application Settings xml file not saved to " << path << " (" << replacement.error() << ")";
    }
}
