// Sender families (a name less its trailing digits), for the receiver's listing, the family
// selection and the Receive panel.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A sender's family is its name without the trailing decimal digits: Cam1, Cam2 and Cam12
// are the family Cam. A family never ends in a digit; digit-only names form the empty family.
std::string senderFamilyOf(const std::string& senderName);

// Removes, keeping the order of the rest, every name whose family is not `family`.
// An empty family is no filter: the empty family of digit-only names cannot be asked for.
void keepSenderFamily(std::vector<std::string>& senderNames, const std::string& family);

// (family, sender count) in the order each family first appears in `senderNames`.
std::vector<std::pair<std::string, int32_t>> senderFamiliesOf(const std::vector<std::string>& senderNames);

// Each family's first name in `senderNames` (for an ascending list: its smallest name).
std::map<std::string, std::string> firstSenderByFamilyOf(const std::vector<std::string>& senderNames);
