// VexalPreview, the application object, with the program-wide title and receiver fill colour.
// Built by main.cpp and run by the toolkit's main loop; the rest of app/ implements its members.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HapMovieRecorder.h"
#include "ReceiverSet.h"
#include "ofMain.h"
#include "ofxImGui.h"

// Program-wide constants, built before the entry point runs.
extern const std::string applicationTitle;          // window title and host window name
extern const ofColor receiverFillColour;            // placeholder colour of every receiver

// The application object: every setting, the interface binding, the composition buffer,
// the receiver set and, while a recording runs, the recorder owner. The main loop drives it
// through its hooks, all on the main thread.
class VexalPreview : public ofBaseApp {
public:
    ~VexalPreview() override;

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;
    void windowResized(int width, int height) override;

    // (Re)allocates the composition buffer: RGBA, GL_TEXTURE_2D, repeat wrapping.
    void allocateCompositionBuffer(int width, int height);

    // Main window and menu bar (MainWindow.cpp): menus, About box, composition, recorder hand-off.
    void drawInterface();
    // Ends the frame's interface and draws the window (MainWindow.cpp): black, the composition
    // buffer, the interface over it; or keeps the window's image when it would be the same.
    void presentFrame();

    // Receive menu contents (ReceivePanel.cpp).
    void drawReceivePanel();

    // Output menu contents: Screenshot submenu, Record... and the Recording popup (OutputControls.cpp).
    void drawOutputControls();
    // Every frame after the recorder hand-off: a recording whose movie failed gives the main
    // loop back the rate Stop sets (OutputControls.cpp).
    void restoreRateOfFailedRecording();

    // One still of the composition buffer at the given size, BMP or PNG by ScreenshotFormat (Screenshot.cpp).
    void saveScreenshot(const std::string& folder, const std::string& name, int width, int height);

    // Family selection (FamilySelection.cpp): replaces the active receivers by the family's.
    // count 0: one receiver named target; count < 0: as many as senders of that family run.
    void selectReceiverFamily(const std::string& target, int count);
    // The running senders' families with their sender counts, in order of first occurrence.
    std::vector<std::pair<std::string, int32_t>> senderFamilies();
    // Each running family's smallest sender name.
    std::map<std::string, std::string> firstSenderByFamily();
    // Installs a grid of GridRow x GridColumn, each by its low 8 bits (a 0 is taken as 1).
    void installGridFromSettings();

    // Fields in declaration order; teardown releases them in reverse.
    ofxImGui::Gui gui;
    ofFbo compositionBuffer;
    bool compositionDrawnInto = false;   // since it was allocated, cleared to transparent black
    bool compositionCurrent = false;     // holds the receivers as last drawn into it
    bool compositionChanged = true;      // since the window last showed it
    ReceiverSet receiverSet;
    std::unique_ptr<HapMovieRecorder> recorder;   // exists from Start to Stop

    std::string SelectedReceiverFamily;
    std::string RecordingPath;
    std::string screenshotFileName;   // not saved
    std::string videoFileName;        // not saved
    std::string stoppedMovieError;    // why the movie last stopped is incomplete, until Start; not saved
    std::string VideoRecordingCodec = "Hap";
    float VideoRecordingFPS = 30;
    float restoreFrameRate = 30;      // what Stop sets the main loop to
    int ScreenshotWidth = 1920;
    int ScreenshotHeight = 1080;
    int VideoRecordingWidth = 1920;
    int VideoRecordingHeight = 1080;
    int GridRow = 2;
    int GridColumn = 5;
    int ReceiverLayout = 1;           // 0 none, 1 side by side, 2 stacked, 3 grid
    int ScreenshotFormat = 0;         // 0 BMP, 1 PNG
    bool WindowSizeAutomatic = false;
    bool YAxisInverted = true;
    bool recordingPopupOpen = false;  // not saved
    bool frameRateOverridden = false; // set while Start has changed the frame rate; not saved
    bool aboutOpen = false;           // not saved

private:
    // One active receiver for an exact sender name (FamilySelection.cpp).
    void addReceiver(const std::string& name);
};
