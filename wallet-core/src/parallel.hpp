#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zarvo_wallet_core::parallel {

/// The most threads that share one run, the caller's included: a few cores already cut the
/// longest run (a full journal's signatures) well below what one core needs.
inline constexpr std::size_t MAX_THREADS = 8;
/// Indices a thread claims at a time: enough to keep the shared counter cold, few enough that a
/// thread the system holds back leaves little for the others to wait on.
inline constexpr std::size_t BATCH = 16;

/// Calls `work(i)`, which answers whether to go on, for the indices below `count` and returns
/// when all calls are done. The calls run on up to `max_threads` threads, the caller's among
/// them; with one, on one core, or when no thread can be started, all run on the caller's in
/// order. Once a call answers false or throws no further index is begun, and every index not
/// reached lies after one whose call answered false or threw, so a caller that takes outcomes in
/// index order up to the first refusal sees exactly what one pass in order would. Likewise the
/// exception of the first call in index order that threw, with no refusal before it, is thrown
/// again here on the caller's thread once every thread has stopped; an exception after a refusal
/// is dropped, as one pass would never have reached it. `work` may read shared data but must
/// write only what belongs to its own index; every such write is visible to the caller on return
/// (the helper threads are joined).
template <class Work>
void for_each_index(std::size_t count, const Work& work, std::size_t max_threads = MAX_THREADS) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // The first index whose call stopped the run, with what it threw (nothing for a refusal).
    std::mutex stopped_guard;
    std::size_t stopped_at = count;
    std::exception_ptr thrown;
    const auto halt = [&](std::size_t i, std::exception_ptr error) {
        const std::lock_guard lock(stopped_guard);
        if (i < stopped_at) {
            stopped_at = i;
            thrown = std::move(error);
        }
        stop.store(true, std::memory_order_relaxed);
    };
    const auto drain = [&] {
        // Batches are claimed in index order and each claimed one is finished unless its own
        // call stops it, which is what makes the promise on unreached indices hold.
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t first = next.fetch_add(BATCH, std::memory_order_relaxed);
            if (first >= count) return;
            const std::size_t last = std::min(first + BATCH, count);
            for (std::size_t i = first; i < last; ++i) {
                bool go_on = false;
                try {
                    go_on = work(i);
                } catch (...) {
                    // Left to leave a helper thread, it would end the process.
                    halt(i, std::current_exception());
                    return;
                }
                if (!go_on) {
                    halt(i, nullptr);
                    return;
                }
            }
        }
    };
    const std::size_t batches = (count + BATCH - 1) / BATCH;
    const std::size_t threads =
        std::min({static_cast<std::size_t>(std::thread::hardware_concurrency()),
                  std::min(max_threads, MAX_THREADS), batches});
    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(threads > 1 ? threads - 1 : 0);
            for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            // No thread to be had: those started and the caller share the work.
        }
        drain();
    }
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace zarvo_wallet_core::parallel
