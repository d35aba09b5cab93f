// VexalPreview's hooks: start-up (title, settings, interface, composition buffer, saved family),
// update and draw every frame, exit (settings written) and resize. Called by ofRunApp.
#include "VexalPreview.h"

#include "SettingsFile.h"

const std::string applicationTitle = "Vexal Preview";
const ofColor receiverFillColour(50, 50, 50, 255);

VexalPreview::~VexalPreview() {
    // A recording still running at exit is stopped as by Stop, so its movie gets its trailer
    // and the writer thread never outlives the owner.
    if (recorder) {
        recorder->close();
    }
}

void VexalPreview::setup() {
    ofSetWindowTitle(applicationTitle);
    readSettingsFile(*this);
    gui.setup();
    allocateCompositionBuffer(ofGetWidth(), ofGetHeight());
    if (!SelectedReceiverFamily.empty()) {
        selectReceiverFamily(SelectedReceiverFamily, -1);
    }
}

void VexalPreview::update() {
    for (auto& receiver : receiverSet.getReceivers()) {
        receiver.update();
    }
    if (ReceiverLayout != 0) {
        receiverSet.arrange();
    }
}

void VexalPreview::draw() {
    gui.begin();
    drawInterface();
    presentFrame();
}

void VexalPreview::exit() {
    writeSettingsFile(*this);
}

void VexalPreview::windowResized(int width, int height) {
    allocateCompositionBuffer(width, height);
}

void VexalPreview::allocateCompositionBuffer(int width, int height) {
    ofFbo::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.internalformat = GL_RGBA;
    settings.textureTarget = GL_TEXTURE_2D;
    settings.wrapModeHorizontal = GL_REPEAT;
    settings.wrapModeVertical = GL_REPEAT;
    compositionBuffer.allocate(settings);
    compositionDrawnInto = false;
    compositionCurrent = false;
    compositionChanged = true;
}
