// WaitBudget: the time the receiving side may spend waiting on other processes (a registry
// lock they hold). Used by the readers of SenderRegistry.
#pragma once
#include <functional>

namespace texshare {

// All waits of a thread share about a millisecond in each 10 ms, so senders that hold a lock
// cost the preview at most that, however many receivers follow them.
// Tries `ready` at once, then again while the budget lasts; true as soon as it holds.
bool waitWithinBudget(const std::function<bool()>& ready);

}  // namespace texshare
