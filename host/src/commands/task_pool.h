#pragma once

// A small fixed pool of worker threads for asynchronous commands. Tasks run in
// parallel; the destructor finishes the queued tasks and joins every worker.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace penwold::commands {

class TaskPool {
public:
    explicit TaskPool(std::size_t workers);
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()>);
    // Runs a long wait on a thread of its own, never on a worker; shutdown
    // joins it like the workers.
    void submit_waiting(std::function<void()>);
    void shutdown();

private:
    struct Waiting {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_{false};
    std::vector<std::thread> workers_;
    std::vector<Waiting> waiting_;
};

} // namespace penwold::commands
