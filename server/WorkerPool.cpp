#include "server/WorkerPool.h"

CWorkerPool::CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads) : maximum(maximumThreads)
{
    std::lock_guard<std::mutex> lock(mutex);
    while (threads.size() < initialThreads) {
        StartThreadLocked();
    }
}

CWorkerPool::~CWorkerPool()
{
    shutdown();
}

void CWorkerPool::StartThreadLocked()
{
    try {
        threads.emplace_back(&CWorkerPool::Work, this);
    } catch (...) {
        // No new thread: the job waits for a worker that is already there.
    }
}

void CWorkerPool::enqueue(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
        if (idle < jobs.size() && threads.size() < maximum) {
            StartThreadLocked();
        }
    }
    jobAdded.notify_one();
}

void CWorkerPool::shutdown()
{
    std::vector<std::thread> joining;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        joining.swap(threads);
    }
    jobAdded.notify_all();
    for (std::thread& thread : joining) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

std::size_t CWorkerPool::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
}

void CWorkerPool::Work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++idle;
            jobAdded.wait(lock, [&] { return stopping || !jobs.empty(); });
            --idle;
            if (jobs.empty()) {
                return; // stopping, and nothing left to finish
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // The library catches what its handlers throw; nothing may end the worker all the same.
        try {
            job();
        } catch (...) {
        }
    }
}
