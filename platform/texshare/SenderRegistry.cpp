// SenderRegistry: the table's layout, its set-up by senders and its reads; see SenderRegistry.h.
#include "SenderRegistry.h"

#include "ObjectNames.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <sys/random.h>
#include <time.h>
#include <type_traits>
#include <unistd.h>

namespace texshare {

namespace {

constexpr uint32_t registryMagic = 0x53545856;  // "VXTS"
constexpr uint32_t registryVersion = 1;

// A freed slot is all zeros. claimSlot fills the other fields before it sets used, all under the
// exclusive lock.
struct Slot {
    uint32_t used;
    int32_t ownerPid;
    uint64_t ownerStartTime;
    uint64_t segmentId;
    // The extra byte leaves room for the terminator that readSlotName requires.
    char name[maxSenderNameLength + 1];
};

// Names in a slot come from another process: only a terminated, non-empty one counts.
bool readSlotName(const Slot& slot, std::string& name) {
    const size_t length = strnlen(slot.name, sizeof slot.name);
    // A length equal to the array size means no NUL lies inside it, so the name is refused instead
    // of being read past the slot.
    if (length == 0 || length == sizeof slot.name) return false;
    name.assign(slot.name, length);
    return true;
}

bool isZeroFilled(const SharedMemory& memory, size_t size) {
    // Reads through the descriptor, so it works before the object is mapped. A failed read counts
    // as not zero-filled, while size 0 gives an empty range, which counts as zero-filled.
    std::vector<uint8_t> bytes(size);
    if (!memory.readAt(0, bytes.data(), size)) return false;
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

// A new table numbers its segments from a random start, so that receivers that followed a
// sender of an earlier table never take a new sender's segment for the one they knew.
uint64_t firstSegmentId() {
    uint64_t bits = 0;
    // With GRND_NONBLOCK, an unseeded pool fails instead of blocking. Any failed or short read
    // falls back to mixing the clock and the pid.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (uint64_t(now.tv_sec) << 32) ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 40);
    }
    // Shifting out two bits keeps the start below 2^62, which leaves at least 2^62 ids before the
    // counter wraps. The +1 keeps the first id above 0.
    return (bits >> 2) + 1;   // far from wrapping however many segments follow
}

bool isLive(const Slot& slot) {
    // A slot with used set still counts as dead once its owner has ended or its pid belongs to
    // another process.
    return slot.used && isRunning(ProcessIdentity{slot.ownerPid, slot.ownerStartTime});
}

}  // namespace

// The table is trivially copyable, so readers copy all of it with one readAt and check the copy.
struct RegistryTable {
    uint32_t magic;
    uint32_t version;
    uint32_t slotCount;
    uint32_t reserved;
    // takeSegmentId hands this value out and advances it under the exclusive lock.
    uint64_t nextSegmentId;
    Slot slots[SenderRegistry::slotCount];
};
static_assert(std::is_trivially_copyable_v<RegistryTable>, "the table lives in shared memory");

RegistryTable* SenderRegistry::table() const { return reinterpret_cast<RegistryTable*>(memory.data()); }

namespace {

bool hasKnownLayout(const RegistryTable* t) {
    // Readers check their private copy with this, and senders check the mapping.
    return t && t->magic == registryMagic && t->version == registryVersion &&
           t->slotCount == SenderRegistry::slotCount;
}

}  // namespace

bool SenderRegistry::isValidTable() const { return hasKnownLayout(table()); }

SenderRegistry::SenderRegistry() = default;
SenderRegistry::~SenderRegistry() = default;

bool SenderRegistry::attachForReading() {
    // The open descriptor is reused until wasRemoved reports the object gone. The current object
    // is then opened, so a table recreated by a new sender is found.
    if (memory.isOpen() && !memory.wasRemoved()) return true;
    std::string error;
    bool notFound = false;
    return memory.openExisting(registryObjectName(), error, notFound);
}

SenderRegistry::Read SenderRegistry::readTable() {
    if (!attachForReading()) return Read::NoTable;
    // The copy is allocated once and refilled on each read. liveSenders and find scan it after the
    // lock is released.
    if (!copy) copy = std::make_unique<RegistryTable>();
    ObjectLock lock(memory, ObjectLock::Shared, ObjectLock::WithinBudget);
    // A shared lock that is not held, so no read was made, is reported as Missed.
    if (!lock.isHeld()) return Read::Missed;
    // A table cut short, or not yet sized by a sender setting it up, is read as "no change".
    if (!memory.readAt(0, copy.get(), sizeof(RegistryTable))) return Read::Missed;
    // A copy with an unknown magic, version or slot count reads as no table, so callers see no
    // senders instead of misread slots.
    return hasKnownLayout(copy.get()) ? Read::Table : Read::NoTable;
}

bool SenderRegistry::liveSenders(std::vector<SenderEntry>& senders) {
    const Read read = readTable();
    // Missed returns false and leaves senders as it was, so a caller can keep its last list
    // instead of seeing every sender vanish.
    if (read == Read::Missed) return false;
    senders.clear();
    if (read == Read::NoTable) return true;
    std::vector<SenderEntry> named;
    std::vector<ProcessIdentity> owners;
    for (const Slot& slot : copy->slots) {
        SenderEntry entry;
        // Unused slots and unterminated names are skipped. named and owners stay aligned by index
        // for the running check.
        if (!slot.used || !readSlotName(slot, entry.name)) continue;
        entry.segmentId = slot.segmentId;
        named.push_back(std::move(entry));
        owners.push_back(ProcessIdentity{slot.ownerPid, slot.ownerStartTime});
    }
    // All owners are checked at once: one poll for those seen before.
    const std::vector<bool> running = processes.running(owners);
    for (size_t i = 0; i < named.size(); ++i)
        if (running[i]) senders.push_back(std::move(named[i]));
    return true;
}

SenderRegistry::Lookup SenderRegistry::find(const std::string& name, SenderEntry& entry) {
    const Read read = readTable();
    if (read == Read::Missed) return Lookup::Unknown;
    if (read == Read::NoTable) return Lookup::Missing;
    std::string slotName;
    for (const Slot& slot : copy->slots) {
        if (!slot.used || !readSlotName(slot, slotName) || slotName != name) continue;
        // The first slot with this name whose owner runs is returned. A dead owner's leftover slot
        // with the same name is passed over.
        if (!processes.running({ProcessIdentity{slot.ownerPid, slot.ownerStartTime}})[0]) continue;
        entry.name = slotName;
        entry.segmentId = slot.segmentId;
        return Lookup::Found;
    }
    return Lookup::Missing;
}

bool SenderRegistry::openForSending(std::string& error) {
    // This identity goes into each slot the sender claims, and ownsSlot compares against it.
    self = currentProcess();
    const std::string objectName = registryObjectName();
    if (!memory.openOrCreate(objectName, error)) return false;
    // The exclusive lock is held through the whole set-up. Two senders starting together cannot
    // both set up the table, and readers cannot copy it half written.
    ObjectLock lock(memory, ObjectLock::Exclusive);
    size_t size = 0;
    if (!lock.isHeld() || !memory.currentSize(size)) {
        error = "cannot lock the sender registry " + objectName;
        memory.close();
        return false;
    }
    // A sender that died while setting the table up leaves it empty or zero-filled: set it up.
    const bool unfinished = isZeroFilled(memory, std::min(size, sizeof(RegistryTable)));
    // Only an unfinished table is grown. Any other object is mapped as it is and then judged by
    // its header.
    if ((unfinished && size < sizeof(RegistryTable) && !memory.resize(sizeof(RegistryTable), error)) ||
        !memory.map(sizeof(RegistryTable), error)) {
        memory.close();
        return false;
    }
    if (unfinished) {
        RegistryTable* t = table();
        // The slots keep the zero fill, so every one starts out unused.
        t->magic = registryMagic;
        t->version = registryVersion;
        t->slotCount = slotCount;
        t->nextSegmentId = firstSegmentId();
    }
    // Catches an object laid out differently. It is closed and left as found.
    if (!isValidTable()) {
        error = "the sender registry " + objectName + " has an unknown layout";
        memory.close();
        return false;
    }
    return true;
}

bool SenderRegistry::takeSegmentId(uint64_t& segmentId, std::string& error) {
    ObjectLock lock(memory, ObjectLock::Exclusive);
    if (!lock.isHeld() || !isValidTable()) {
        error = "the sender registry is not open";
        return false;
    }
    // Post-increment: the caller gets the current value and the table keeps the next, so handing
    // out 41 leaves 42.
    segmentId = table()->nextSegmentId++;
    return true;
}

bool isValidSenderName(const std::string& name) {
    // A NUL would cut the name short when readers read it back from the slot.
    return !name.empty() && name.size() <= maxSenderNameLength && name.find('\0') == std::string::npos;
}

std::string printableSenderName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x20 upward pass through, except DEL, including UTF-8 bytes above 0x7F. A tab
        // (0x09) shows as \x09.
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += hex[byte >> 4];
        shown += hex[byte & 0xF];
    }
    return shown;
}

int SenderRegistry::claimSlot(const std::string& name, uint64_t segmentId, std::string& error) {
    if (!isValidSenderName(name)) {
        error = "a sender name needs 1 to 255 bytes and no NUL";
        return -1;
    }
    // Cleanup, the name check and the claim all happen under one exclusive lock. Two senders
    // cannot take the same slot or the same name.
    ObjectLock lock(memory, ObjectLock::Exclusive);
    if (!lock.isHeld() || !isValidTable()) {
        error = "the sender registry is not open";
        return -1;
    }
    int freeSlot = -1;
    std::string slotName;
    for (int i = 0; i < slotCount; ++i) {
        Slot& slot = table()->slots[i];
        if (slot.used && !isLive(slot)) {
            // A slot whose owner has ended is reclaimed: its frame segment object is unlinked and
            // the slot zeroed, which frees the name.
            shm_unlink(frameSegmentObjectName(slot.segmentId).c_str());
            std::memset(&slot, 0, sizeof slot);
        }
        if (!slot.used) {
            // The lowest free slot wins, and that includes one reclaimed just now.
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        // The scan runs on after a free slot is found, so a live sender with the same name
        // anywhere in the table is refused.
        if (readSlotName(slot, slotName) && slotName == name) {
            error = "a sender named \"" + printableSenderName(name) + "\" is already running";
            return -1;
        }
    }
    if (freeSlot < 0) {
        error = "the sender registry is full";
        return -1;
    }
    Slot& slot = table()->slots[freeSlot];
    // isValidSenderName has bounded the length by maxSenderNameLength, so the name and its NUL
    // fit.
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.ownerPid = self.pid;
    slot.ownerStartTime = self.startTime;
    slot.segmentId = segmentId;
    // used is set after the other fields.
    slot.used = 1;
    // The index serves as the handle for updateSlot and freeSlot.
    return freeSlot;
}

bool SenderRegistry::ownsSlot(int slot) const {
    // The bounds are checked before the layout, so a table whose layout changed is never indexed.
    if (slot < 0 || slot >= slotCount || !isValidTable()) return false;
    const Slot& s = table()->slots[slot];
    // Pid and start time must both match. A slot that was reclaimed and then taken by another
    // sender is not this sender's to change.
    return s.used && s.ownerPid == self.pid && s.ownerStartTime == self.startTime;
}

bool SenderRegistry::updateSlot(int slot, uint64_t segmentId) {
    ObjectLock lock(memory, ObjectLock::Exclusive);
    if (!lock.isHeld() || !ownsSlot(slot)) return false;
    // Receivers that look the name up afterwards get the new segment id.
    table()->slots[slot].segmentId = segmentId;
    return true;
}

void SenderRegistry::freeSlot(int slot) {
    ObjectLock lock(memory, ObjectLock::Exclusive);
    if (!lock.isHeld() || !ownsSlot(slot)) return;
    // Zeroing returns the slot to the state that claimSlot takes as free.
    std::memset(&table()->slots[slot], 0, sizeof(Slot));
}

}  // namespace texshare
