#include "main_queue.hpp"

#include <utility>

namespace shell::detail {

std::shared_ptr<MainQueue> MainQueue::make(GMainContext* context) {
    return std::shared_ptr<MainQueue>(new MainQueue(context));
}

MainQueue::MainQueue(GMainContext* context) : m_context(g_main_context_ref(context)) {}

MainQueue::~MainQueue() {
    g_main_context_unref(m_context);
}

void MainQueue::post(Job job) {
    bool attach = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_jobs.push_back(std::move(job));
            attach = !std::exchange(m_scheduled, true);
        }
    }
    // A refused job is destroyed here, outside the lock, since its destructor may post again.
    if (!attach) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source, &MainQueue::on_idle, new std::shared_ptr<MainQueue>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    g_source_attach(source, m_context);
    g_source_unref(source);
}

gboolean MainQueue::on_idle(gpointer self) {
    (*static_cast<std::shared_ptr<MainQueue>*>(self))->run_batch();
    return G_SOURCE_REMOVE;
}

void MainQueue::run_batch() {
    std::deque<Job> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_jobs);
        m_scheduled = false;
    }
    // Jobs posted while this batch runs attach a new source and run after it, in order.
    for (auto& job : batch) job();
}

void MainQueue::close() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_jobs);
    }
}

}  // namespace shell::detail
