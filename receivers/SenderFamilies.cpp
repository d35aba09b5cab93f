// Sender families: the family of a name, the family filter, the family list and first senders.
#include "SenderFamilies.h"

#include <algorithm>
#include <regex>

namespace {
// Compiled once; the leftmost match is the start of the longest run of trailing digits.
const std::regex trailingDigits("[0-9]*$", std::regex::ECMAScript);
}

// The pattern can match empty at the end, so the search succeeds for any name. For Cam12 the
// leftmost match starts at 3, giving Cam; for Cam1a it is the empty match at 5, giving Cam1a.
std::string senderFamilyOf(const std::string& senderName) {
    std::smatch match;
    if (!std::regex_search(senderName, match, trailingDigits)) return senderName;
    return senderName.substr(0, static_cast<size_t>(match.position(0)));
}

void keepSenderFamily(std::vector<std::string>& senderNames, const std::string& family) {
    if (family.empty()) return;
    auto otherFamily = [&family](const std::string& name) { return senderFamilyOf(name) != family; };
    senderNames.erase(std::remove_if(senderNames.begin(), senderNames.end(), otherFamily), senderNames.end());
}

// Each name is looked up among the families found so far. Cam1, Cam2 and Out give (Cam, 2) and
// (Out, 1).
std::vector<std::pair<std::string, int32_t>> senderFamiliesOf(const std::vector<std::string>& senderNames) {
    std::vector<std::pair<std::string, int32_t>> families;
    for (const std::string& name : senderNames) {
        std::string family = senderFamilyOf(name);
        auto known = std::find_if(families.begin(), families.end(),
                                  [&family](const auto& entry) { return entry.first == family; });
        if (known != families.end())
            ++known->second;
        else
            families.emplace_back(std::move(family), 1);
    }
    return families;
}

std::map<std::string, std::string> firstSenderByFamilyOf(const std::vector<std::string>& senderNames) {
    std::map<std::string, std::string> firstSenders;
    // emplace leaves an existing key alone, so each family keeps its first name.
    for (const std::string& name : senderNames) firstSenders.emplace(senderFamilyOf(name), name);
    return firstSenders;
}
