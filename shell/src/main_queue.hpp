#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <glib.h>

namespace shell::detail {

/// Jobs for the thread that runs a GLib main context, posted from any thread and run there in
/// the order they were posted.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
  public:
    using Job = std::move_only_function<void()>;

    /// A queue that runs its jobs from `context` (referenced until the queue is freed).
    [[nodiscard]] static std::shared_ptr<MainQueue> make(GMainContext* context);
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    /// Queues the job; any thread. Once the queue is closed the job is destroyed unrun.
    void post(Job job);

    /// Destroys the queued jobs unrun and every later one. Any thread; run after the loop ends.
    void close();

  private:
    explicit MainQueue(GMainContext* context);
    static gboolean on_idle(gpointer self);
    void run_batch();

    GMainContext* m_context;
    std::mutex m_mutex;
    std::deque<Job> m_jobs;    // guarded by m_mutex
    bool m_scheduled = false;  // guarded by m_mutex; an idle source is attached
    bool m_closed = false;     // guarded by m_mutex
};

}  // namespace shell::detail
