#include "server/WorkerPool.h"

CWorkerPool::CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads)
    : CWorkerPool(initialThreads, maximumThreads, 8u << 20)
{
}

CWorkerPool::CWorkerPool(std::size_t initialThreads, std::size_t maximumThreads, std::size_t stackBytes)
    : initial(initialThreads), maximum(maximumThreads), stack(stackBytes)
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
        threads.reserve(threads.size() + 1); // a failed push_back would join the new thread under this lock
        const std::size_t number = nextNumber++;
        threads.push_back(Worker{number, CSizedThread(stack, [this, number] { Work(number); })});
    } catch (...) {
        // No new thread: the job waits for a worker that is already there.
    }
}

void CWorkerPool::JoinRetired()
{
    std::vector<Worker> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended.swap(retired);
    }
    // They have left Work with the lock released, or are about to: the joins are short.
    for (Worker& worker : ended) {
        worker.thread.join();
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
    std::vector<Worker> joining;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        joining.swap(threads);
        for (Worker& worker : retired) {
            joining.push_back(std::move(worker));
        }
        retired.clear();
    }
    jobAdded.notify_all();
    for (Worker& worker : joining) {
        worker.thread.join();
    }
}

bool CWorkerPool::AllBusy() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return running + jobs.size() >= maximum;
}

std::size_t CWorkerPool::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
}

void CWorkerPool::Work(std::size_t number)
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
                    if (at->number == number) {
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
            ++running;
        }
        // The library catches what its handlers throw; nothing may end the worker all the same.
        try {
            job();
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
    }
}
