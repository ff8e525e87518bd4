#include "server/WorkerPool.h"

CWorkerPool::CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads)
    : initial(initialThreads), maximum(maximumThreads)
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

void CWorkerPool::JoinRetired()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended.swap(retired);
    }
    // They have left Work with the lock released, or are about to: the joins are short.
    for (std::thread& thread : ended) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void CWorkerPool::enqueue(std::function<void()> job)
{
    JoinRetired();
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
        for (std::thread& thread : retired) {
            joining.push_back(std::move(thread));
        }
        retired.clear();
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
            const bool woken = jobAdded.wait_for(lock, kIdleRetirement, [&] { return stopping || !jobs.empty(); });
            --idle;
            if (!woken) {
                if (threads.size() <= initial) {
                    continue;
                }
                // Hand this thread's object to the retired list, to be joined by whoever comes next.
                for (auto at = threads.begin(); at != threads.end(); ++at) {
                    if (at->get_id() == std::this_thread::get_id()) {
                        retired.push_back(std::move(*at));
                        threads.erase(at);
                        break;
                    }
                }
                return;
            }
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
