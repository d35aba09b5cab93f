// The program's entry point: opens the window and runs VexalPreview in the toolkit's main loop.
#include "VexalPreview.h"

int main() {
    // The window and its GL context come first: the receiver set's probe receiver may
    // allocate a texture as soon as the application object is built.
    ofSetupOpenGL(1024, 768, OF_WINDOW);
    ofRunApp(new VexalPreview());
    return 0;
}
