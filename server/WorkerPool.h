// The HTTP library's worker threads, through its task-queue hook. The library gives every open
// connection a worker for as long as the connection stays open, idle or not, so the pool must be able
// to hold many idle phones; but under Wine each thread costs about 1 MiB, so it starts small, grows only
// when a connection finds every worker busy, and lets the extra workers go after a while without work.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool : public httplib::TaskQueue {
  public:
    CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads);
    ~CWorkerPool() override;
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Any thread (the library's accept loop). Starts one more worker when none is free and the pool
    // is below its maximum; beyond it the job waits for the next free worker.
    void enqueue(std::function<void()> job) override;
    // Finishes the queued jobs and joins every worker.
    void shutdown() override;

    [[nodiscard]] std::size_t ThreadCount() const;

    // A worker beyond the initial ones ends after this long without a job.
    static constexpr std::chrono::seconds kIdleRetirement{5};

  private:
    void Work();
    void StartThreadLocked();
    void JoinRetired();

    mutable std::mutex mutex;
    std::condition_variable jobAdded;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    std::vector<std::thread> retired; // ended by themselves, joined by the next enqueue or shutdown
    std::size_t initial;
    std::size_t idle = 0;
    std::size_t maximum;
    bool stopping = false;
};
