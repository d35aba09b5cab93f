// WaitBudget: one budget per thread for waits on other processes; see WaitBudget.h.
#include "WaitBudget.h"

#include <chrono>
#include <thread>

namespace texshare {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::microseconds budgetPerPeriod{1000};
constexpr std::chrono::milliseconds period{10};
constexpr std::chrono::microseconds pause{20};

// The budget of one thread: the start of its current period and the wait time still left in it.
struct Budget {
    Clock::time_point periodStart{};
    Clock::duration left{0};
};

}  // namespace

bool waitWithinBudget(const std::function<bool()>& ready) {
    if (ready()) return true;
    thread_local Budget budget;
    Clock::time_point now = Clock::now();
    // A new period refills the budget, and unspent time is not carried over; after 600 µs are
    // spent, 400 µs remain until 10 ms from periodStart have passed.
    if (now - budget.periodStart >= period) {
        budget.periodStart = now;
        budget.left = budgetPerPeriod;
    }
    const Clock::time_point start = now;
    bool done = false;
    // Polls every 20 µs; a sleep can overshoot, so spent may exceed left, which is clamped to 0
    // below.
    while (!done && now - start < budget.left) {
        std::this_thread::sleep_for(pause);
        done = ready();
        now = Clock::now();
    }
    const Clock::duration spent = now - start;
    budget.left = spent >= budget.left ? Clock::duration(0) : budget.left - spent;
    return done;
}

}  // namespace texshare
