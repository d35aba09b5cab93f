// SenderRegistry: the user's shared table of running senders. Senders register in it
// (TextureShareSender); receivers list and look up senders through it (SpoutReceiver).
#pragma once
#include "ProcessIdentity.h"
#include "SharedMemory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace texshare {

struct RegistryTable;

constexpr size_t maxSenderNameLength = 255;

// 1 to maxSenderNameLength bytes, no NUL.
bool isValidSenderName(const std::string& name);
// The name as log lines and messages show it: control characters (bytes below 0x20 and 0x7F)
// as \xNN, so that a sender's name cannot drive a terminal.
std::string printableSenderName(const std::string& name);

struct SenderEntry {
    std::string name;
    uint64_t segmentId = 0;
};

// The user's table of running senders, in one shared-memory object. Each slot holds a
// sender's name, its owner process and the number of its frame segment. A slot whose owner
// process is gone is not listed, and the next sender to register reuses it. Every access
// holds the object's lock.
//
// Readers never map the table: each read copies it whole from the descriptor under a lock
// that is only tried (WaitBudget.h), so a table that shrank or a lock another process keeps
// costs them a missed read, never a fault or a wait. A table removed since it was opened is
// left for the one now under the name.
class SenderRegistry {
public:
    static constexpr int slotCount = 64;

    SenderRegistry();
    ~SenderRegistry();

    // Reading side. The table is never created here: a missing table, one another user owns
    // or one of an unknown layout lists no senders. False when the table could not be read
    // now (its lock is held, or it is cut short): the caller keeps what it knew.
    bool liveSenders(std::vector<SenderEntry>& senders);
    enum class Lookup { Found, Missing, Unknown };
    Lookup find(const std::string& name, SenderEntry& entry);

    // Sending side: opens the table, creating it when missing.
    bool openForSending(std::string& error);
    // Segment numbers go up by one from a random start that each new table draws, so a table
    // made again does not hand out the numbers of the one before.
    bool takeSegmentId(uint64_t& segmentId, std::string& error);
    // Returns the slot, or -1 when the name is invalid, a running sender has it, or the
    // table is full. Slots of senders that are gone are freed and their segments removed.
    int claimSlot(const std::string& name, uint64_t segmentId, std::string& error);
    // Only the slot's owner may change or free it.
    bool updateSlot(int slot, uint64_t segmentId);
    void freeSlot(int slot);

private:
    enum class Read { Table, NoTable, Missed };
    Read readTable();
    bool attachForReading();
    RegistryTable* table() const;
    bool isValidTable() const;
    bool ownsSlot(int slot) const;

    SharedMemory memory;
    std::unique_ptr<RegistryTable> copy;   // the reading side's last read
    ProcessWatch processes;
    ProcessIdentity self;   // the sending side's owner identity, set when opened for sending
};

}  // namespace texshare
