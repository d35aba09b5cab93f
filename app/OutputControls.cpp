#include "VexalPreview.h"

// The Output menu's contents: Screenshot submenu, Record... and the Recording popup.
void VexalPreview::drawOutputControls() {}
