#include "VexalPreview.h"

void VexalPreview::saveScreenshot(const std::string& /*folder*/, const std::string& /*name*/, int /*width*/,
                                  int /*height*/) {}
