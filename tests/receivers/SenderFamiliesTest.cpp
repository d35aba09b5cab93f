// The family rule, the family filter, the family list and first senders of each family.
#include <gtest/gtest.h>

#include "SenderFamilies.h"

namespace {

using Names = std::vector<std::string>;
using Families = std::vector<std::pair<std::string, int32_t>>;
using FirstSenders = std::map<std::string, std::string>;

// Only the bytes '0' to '9' at the very end are cut, as one run: "1a2b34" loses "34" and keeps
// "1a2b", "Cam1a" stays whole because it ends in a letter, and a name made only of digits leaves
// an empty family. The two UTF-8 bytes of the Arabic-Indic digit lie outside '0' to '9', so
// nothing is cut.
TEST(SenderFamilyOf, DropsTheLongestRunOfTrailingAsciiDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"Cam12", "Cam"},   {"Cam007", "Cam"},       {"Main", "Main"},   {"Cam1a", "Cam1a"},
        {"Cam 12", "Cam "}, {"12", ""},              {"", ""},           {"1a2b34", "1a2b"},
        {"Cam\xd9\xa3", "Cam\xd9\xa3"},  // an Arabic-Indic digit is no digit
        {"Cam 1/2", "Cam 1/"},           {"Cam1\n2", "Cam1\n"},
    };
    for (const auto& [name, family] : cases) EXPECT_EQ(senderFamilyOf(name), family) << name;
}

// With 250 'x' bytes followed by "12345", the five-digit run is the whole tail, so exactly the 250
// 'x' bytes remain; 255 sevens are one run and leave nothing.
TEST(SenderFamilyOf, FamilyOfA255ByteName) {
    const std::string family(250, 'x');
    EXPECT_EQ(senderFamilyOf(family + "12345"), family);
    EXPECT_EQ(senderFamilyOf(std::string(255, '7')), "");
}

// The list is filtered in place, keeping the survivors in their first order. The match is on the
// whole family and is case-sensitive: "Camera2" has family "Camera" and "cam3" has family "cam",
// so for "Cam" both are dropped.
TEST(KeepSenderFamily, KeepsOnlyNamesOfTheFamilyInOrder) {
    struct Case {
        Names names;
        std::string family;
        Names kept;
    };
    const Case cases[] = {
        {{"Cam", "Cam1", "Cam1a", "Camera2", "cam3"}, "Cam", {"Cam", "Cam1"}},
        {{"Cam", "Cam007", "Cam1", "Cam12", "Cam1a", "Camera1", "cam1"}, "Cam", {"Cam", "Cam007", "Cam1", "Cam12"}},
        {{"Cam1", "Cam2"}, "Cam1", {}},   // no family ends in a digit
        {{"Cam1", "Main"}, "Nothing", {}},
        {{"12", "7", "Cam1"}, "", {"12", "7", "Cam1"}},   // empty: no filter
    };
    for (const Case& c : cases) {
        Names names = c.names;
        keepSenderFamily(names, c.family);
        EXPECT_EQ(names, c.kept) << c.family;
    }
}

// Each count is the number of names sharing a family. For {"Cam1", "Cam12", "Cam2", "Main"} that
// gives Cam 3 and Main 1, and "Cam1" is Cam's first sender.
TEST(SenderFamiliesOf, CountsFamiliesInOrderOfFirstOccurrence) {
    struct Case {
        Names names;
        Families families;
        FirstSenders firstSenders;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"Cam1", "Cam12", "Cam2", "Main"}, {{"Cam", 3}, {"Main", 1}}, {{"Cam", "Cam1"}, {"Main", "Main"}}},
        {{"Cam", "Cam1", "Camera"}, {{"Cam", 2}, {"Camera", 1}}, {{"Cam", "Cam"}, {"Camera", "Camera"}}},
        {{"Cam1", "Cam1a"}, {{"Cam", 1}, {"Cam1a", 1}}, {{"Cam", "Cam1"}, {"Cam1a", "Cam1a"}}},
        {{"12", "7"}, {{"", 2}}, {{"", "12"}}},
        // Families follow their smallest name, not their own order.
        {{"A1", "A1B", "A2"}, {{"A", 2}, {"A1B", 1}}, {{"A", "A1"}, {"A1B", "A1B"}}},
        {{"Cam10", "Cam2"}, {{"Cam", 2}}, {{"Cam", "Cam10"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(senderFamiliesOf(c.names), c.families);
        EXPECT_EQ(firstSenderByFamilyOf(c.names), c.firstSenders);
    }
}

// The map's keys compare as std::string, whose char traits compare bytes as unsigned char. So "B"
// (0x42) comes before "a" (0x61), which comes before the 0xC3 lead byte of "été".
TEST(FirstSenderByFamilyOf, OrdersFamiliesByUnsignedBytes) {
    const FirstSenders map = firstSenderByFamilyOf({"B1", "a1", "\xc3\xa9t\xc3\xa9" "1"});
    Names families;
    for (const auto& entry : map) families.push_back(entry.first);
    EXPECT_EQ(families, (Names{"B", "a", "\xc3\xa9t\xc3\xa9"}));
}

}  // namespace
