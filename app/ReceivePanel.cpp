#include "VexalPreview.h"

// The Receive menu's contents: family list, receiver properties and layout choice.
void VexalPreview::drawReceivePanel() {}
