// The Output menu's contents: the Screenshot submenu and the Recording popup, issued by the main
// window's interface every frame while the Output menu is open.
#include "OutputControls.h"

#include <algorithm>
#include <cstdio>

#include "DxtFrameCompressor.h"
#include "RecorderErrorReport.h"
#include "RecorderMath.h"
#include "TextFields.h"
#include "VexalPreview.h"
#include "imgui.h"

namespace {

const ImVec2 recordingPopupSize(490, 285);
const char* const screenshotFormats[] = {"BMP", "PNG"};

// The output folder and a file name, as both the submenu and the popup show them.
void fileFields(std::string& folder, std::string& fileName) {
    folder = folderField("FilePath", folder);
    ImGui::SameLine();
    ImGui::Text("Filepath");
    fileName = textField("##FileName", fileName);
    ImGui::SameLine();
    ImGui::Text("Filename");
}

// Width and Height fields: step 1, fast step 100, no bounds.
void sizeFields(int& width, int& height) {
    ImGui::InputInt("Width", &width, 1, 100, 0);
    ImGui::InputInt("Height", &height, 1, 100, 0);
}

// The codec display names, each ended by a zero, the list ended by one more.
std::string codecComboItems() {
    std::string items;
    for (const HapCodecEntry& entry : hapCodecs) {
        items += entry.displayName;
        items += '\0';
    }
    items += '\0';
    return items;
}

}  // namespace

CodecIterator findCodecIndex(CodecIterator first, CodecIterator last, const VexalPreview& app) {
    return std::find_if(first, last,
                        [&](const HapCodecEntry& entry) { return entry.displayName == app.VideoRecordingCodec; });
}

void VexalPreview::drawOutputControls() {
    if (ImGui::BeginMenu("Screenshot", true)) {
        fileFields(RecordingPath, screenshotFileName);
        sizeFields(ScreenshotWidth, ScreenshotHeight);
        int format = ScreenshotFormat;
        if (ImGui::Combo("Format", &format, screenshotFormats, 2)) {
            ScreenshotFormat = format;
        }
        // Handled before this frame's composition: the image is the previous frame's.
        if (ImGui::Button("Take Screenshot")) {
            saveScreenshot(RecordingPath, screenshotFileName, ScreenshotWidth, ScreenshotHeight);
        }
        ImGui::EndMenu();
    }

    if (ImGui::Button("Record...")) {
        recordingPopupOpen = true;
        ImGui::OpenPopup("Recording");
    }

    if (!recordingPopupOpen) {
        return;
    }
    ImGui::SetNextWindowSize(recordingPopupSize, ImGuiCond_Always);
    // The flag is the popup's open flag: the title-bar close button clears it.
    if (!ImGui::BeginPopupModal("Recording", &recordingPopupOpen, ImGuiWindowFlags_NoResize)) {
        return;
    }

    const bool settingUp = !recorder;
    if (recorder) {
        char status[1024];
        std::string errorText;
        if (!recorder->isRecording()) {
            // Start found no codec of that name (say, from a hand-edited settings file).
            std::snprintf(status, sizeof status, "Cannot record: no codec is named \"%s\"\n - choose one in the Codec list",
                          VideoRecordingCodec.c_str());
        } else if (readRecorderError(errorText)) {
            std::snprintf(status, sizeof status, "%s", errorText.c_str());
        } else {
            // Dropped: arrived while the compressor was busy; missing in all: also the frames
            // read back but never written.
            std::snprintf(status, sizeof status,
                          "%u video frames recorded\n Rec FPS: %.2f Dropped frames: %i (missing in all: %i)",
                          static_cast<uint32_t>(recorder->getFramesWritten()),
                          static_cast<double>(recorder->getRecordingFps()),
                          static_cast<int32_t>(dxtFrameCompressor.framesDropped),
                          static_cast<int32_t>(recorder->getFramesMissing()));
        }
        // Wrapped: a failure's text can be wider than the popup.
        ImGui::TextWrapped("%s", status);
        ImGui::NewLine();
        ImGui::NewLine();

        if (ImGui::Button("Stop##Video")) {
            recorder->close();
            // The report is read only while a recorder exists: a movie left incomplete (say, a
            // trailer that could not be written) is kept to be said after Stop.
            std::string incomplete;
            if (recorder->movieIncomplete() && readRecorderError(incomplete)) {
                stoppedMovieError = incomplete;
            }
            recorder.reset();
            if (frameRateOverridden) {
                ofSetFrameRate(truncateToInt32(restoreFrameRate));
                frameRateOverridden = false;
            }
        }
    } else {
        fileFields(RecordingPath, videoFileName);
        sizeFields(VideoRecordingWidth, VideoRecordingHeight);
        ImGui::InputFloat("FPS", &VideoRecordingFPS, 0, 0, "%.3f", 0);

        const CodecIterator found = findCodecIndex(hapCodecs.begin(), hapCodecs.end(), *this);
        int codec = found == hapCodecs.end() ? 0 : static_cast<int>(found - hapCodecs.begin());
        if (ImGui::Combo("Codec", &codec, codecComboItems().c_str())) {
            VideoRecordingCodec = hapCodecs[static_cast<size_t>(codec)].displayName;
        }

        if (ImGui::Button("Start##Video")) {
            if (!frameRateOverridden) {
                ofSetFrameRate(truncateToInt32(VideoRecordingFPS));
                frameRateOverridden = true;
            }
            // Folder and file join with "/", this system's separator; with no folder the movie
            // goes to the working directory rather than the root of the file system. Set-up's
            // result is not examined: Stop removes the owner either way.
            const std::string folder = RecordingPath.empty() ? "" : RecordingPath + "/";
            stoppedMovieError.clear();
            recorder = std::make_unique<HapMovieRecorder>();
            recorder->setup(folder + videoFileName + ".mov", VideoRecordingWidth, VideoRecordingHeight,
                            VideoRecordingFPS, VideoRecordingCodec);
        }
    }
    ImGui::NewLine();

    // Offered in the set-up state only; a running recording is left by Stop or the title-bar
    // button.
    if (settingUp && ImGui::Button("Close")) {
        recordingPopupOpen = false;
        ImGui::CloseCurrentPopup();
    }
    // Below the form, so that nothing above it moves.
    if (settingUp && !stoppedMovieError.empty()) {
        ImGui::TextWrapped("%s", stoppedMovieError.c_str());
    }
    ImGui::EndPopup();
}

void VexalPreview::restoreRateOfFailedRecording() {
    // Set at Start to the recording's rate, the loop would otherwise keep running at it (say,
    // 100000 a second for a rate the writer refused) with nothing to record.
    if (recorder && recorder->hasFailed() && frameRateOverridden) {
        ofSetFrameRate(truncateToInt32(restoreFrameRate));
        frameRateOverridden = false;
    }
}
