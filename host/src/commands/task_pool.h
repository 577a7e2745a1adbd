#pragma once

// A small fixed pool of worker threads for asynchronous commands. Tasks run in
// parallel; the destructor finishes the queued tasks and joins every worker.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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
    void shutdown();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ { false };
    std::vector<std::thread> workers_;
};

} // namespace penwold::commands
