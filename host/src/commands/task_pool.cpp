/*
 * Runs tasks on a fixed set of workers fed by one queue, and gives long waits a thread of their
 * own. mutex_ guards the queue, the waiting list and the stopping flag. Shutdown refuses new
 * tasks, then waits for queued and running ones.
 */
#include "commands/task_pool.h"

namespace penwold::commands {

TaskPool::TaskPool(std::size_t workers) {
    // With no workers, queued tasks would never run.
    if (workers == 0) workers = 1;
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    shutdown();
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // After shutdown has begun the task is dropped without notice.
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskPool::submit_waiting(std::function<void()> task) {
    std::vector<Waiting> finished;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Threads of earlier waits that have ended are joined here.
    std::erase_if(waiting_, [&finished](Waiting& waiting) {
        if (!waiting.done->load()) return false;
        finished.push_back(std::move(waiting));
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    waiting_.push_back({std::thread([task = std::move(task), done] {
                            task();
                            done->store(true);
                        }),
                        done});
    // These threads have already set done, their last step, so joining under the lock is brief.
    for (auto& waiting : finished) waiting.thread.join();
}

void TaskPool::shutdown() {
    std::vector<Waiting> waiting;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && workers_.empty() && waiting_.empty()) return;
        stopping_ = true;
        // Taken out under the lock so the joins below can run without it.
        waiting.swap(waiting_);
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
    for (auto& wait : waiting) wait.thread.join();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tested instead of stopping_, so tasks still queued at shutdown are run first.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

} // namespace penwold::commands
