// The server's worker threads, which answer requests that are complete in memory (server/
// GuardedHttpServer.h). Under Wine each thread costs about 1 MiB, so the pool starts small, grows only
// when a request finds every worker busy, and lets the extra workers go after a while without work.
// Every worker has a stack of a set size (server/ServerPlatform.h).
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "server/ServerPlatform.h"

class CWorkerPool : public httplib::TaskQueue {
  public:
    CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads);
    ~CWorkerPool() override;
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads, std::size_t stackBytes);
    // Any thread. Starts one more worker when none is free and the pool is below its maximum; beyond it
    // the job waits for the next free worker.
    void enqueue(std::function<void()> job) override;
    // Whether a job queued now would wait: every worker is busy and the pool is at its maximum.
    [[nodiscard]] bool AllBusy() const;
    // Finishes the queued jobs and joins every worker.
    void shutdown() override;

    [[nodiscard]] std::size_t ThreadCount() const;

    // A worker beyond the initial ones ends after this long without a job.
    static constexpr std::chrono::seconds kIdleRetirement{5};

  private:
    struct Worker {
        std::size_t number;
        CSizedThread thread;
    };
    void Work(std::size_t number);
    void StartThreadLocked();
    void JoinRetired();

    mutable std::mutex mutex;
    std::condition_variable jobAdded;
    std::deque<std::function<void()>> jobs;
    std::vector<Worker> threads;
    std::vector<Worker> retired; // ended by themselves, joined by the next enqueue or shutdown
    std::size_t initial;
    std::size_t idle = 0;
    std::size_t running = 0; // jobs being done
    std::size_t maximum;
    std::size_t stack;
    std::size_t nextNumber = 0;
    bool stopping = false;
};
