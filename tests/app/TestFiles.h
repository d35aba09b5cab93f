/*
 * Gives tests a scratch folder in the system temporary directory that is deleted with its contents
 * when the TemporaryFolder object is destroyed, plus helpers that read or write a whole file as
 * raw bytes.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// A private folder under /tmp, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the trailing six X characters in place, so the pattern must be a
        // writable buffer ending in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexal-app-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Copying is deleted so that only one object ever removes the folder.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::filesystem::path path;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Binary mode means no newline translation; a file that cannot be opened gives an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

inline void writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    // Missing parent folders are created first, so nested paths can be written directly.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << text;
}

// What the settings writer produces for the built-in values.
inline const std::string defaultSettingsFile =
    "<VexalPreview>\n"
    "    <SelectedReceiverFamily></SelectedReceiverFamily>\n"
    "    <YAxisInverted>1</YAxisInverted>\n"
    "    <ReceiverLayout>1</ReceiverLayout>\n"
    "    <GridRow>2</GridRow>\n"
    "    <GridColumn>5</GridColumn>\n"
    "    <WindowSizeAutomatic>0</WindowSizeAutomatic>\n"
    "    <RecordingPath></RecordingPath>\n"
    "    <ScreenshotWidth>1920</ScreenshotWidth>\n"
    "    <ScreenshotHeight>1080</ScreenshotHeight>\n"
    "    <ScreenshotFormat>0</ScreenshotFormat>\n"
    "    <VideoRecordingWidth>1920</VideoRecordingWidth>\n"
    "    <VideoRecordingHeight>1080</VideoRecordingHeight>\n"
    "    <VideoRecordingFPS>30.000000000</VideoRecordingFPS>\n"
    "    <VideoRecordingCodec>Hap</VideoRecordingCodec>\n"
    "</VexalPreview>\n";
