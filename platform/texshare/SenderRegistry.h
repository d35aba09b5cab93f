#pragma once
#include "ProcessIdentity.h"
#include "SharedMemory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace texshare {

struct RegistryTable;

constexpr size_t maxSenderNameLength = 255;

// 1 to maxSenderNameLength bytes, no NUL.
bool isValidSenderName(const std::string& name);

struct SenderEntry {
    std::string name;
    uint64_t segmentId = 0;
};

// The user's table of running senders, in one shared-memory object. Each slot holds a
// sender's name, its owner process and the number of its frame segment. A slot whose owner
// process is gone is not listed, and the next sender to register reuses it. Every access
// holds the object's lock.
class SenderRegistry {
public:
    static constexpr int slotCount = 64;

    // Reading side. The table is never created here: a missing table, one another user owns
    // or one of an unknown layout lists no senders.
    std::vector<SenderEntry> liveSenders();
    bool find(const std::string& name, SenderEntry& entry);

    // Sending side: opens the table, creating it when missing.
    bool openForSending(std::string& error);
    bool takeSegmentId(uint64_t& segmentId, std::string& error);
    // Returns the slot, or -1 when the name is invalid, a running sender has it, or the
    // table is full. Slots of senders that are gone are freed and their segments removed.
    int claimSlot(const std::string& name, uint64_t segmentId, std::string& error);
    // Only the slot's owner may change or free it.
    bool updateSlot(int slot, uint64_t segmentId);
    void freeSlot(int slot);

private:
    bool attachForReading();
    RegistryTable* table() const;
    bool isValidTable() const;
    bool ownsSlot(int slot) const;

    SharedMemory memory;
    ProcessIdentity self;   // the sending side's owner identity, set when opened for sending
};

}  // namespace texshare
