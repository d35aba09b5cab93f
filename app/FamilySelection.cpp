#include "VexalPreview.h"

void VexalPreview::addReceiver(const std::string& /*name*/) {}

void VexalPreview::selectReceiverFamily(const std::string& /*target*/, int /*count*/) {}

std::vector<std::pair<std::string, int32_t>> VexalPreview::senderFamilies() {
    return {};
}

std::map<std::string, std::string> VexalPreview::firstSenderByFamily() {
    return {};
}
