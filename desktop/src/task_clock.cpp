/*
 * Backs the task clock interface with the real steady clock and a blocking thread sleep.
 */
#include "desktop/task_clock.hpp"

#include <thread>

namespace desktop {

std::chrono::steady_clock::time_point SteadyTaskClock::now() const {
    return std::chrono::steady_clock::now();
}

void SteadyTaskClock::sleep(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

}  // namespace desktop
