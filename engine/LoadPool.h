#pragma once
// A few threads that read and parse items for the engine ahead of their
// turn, while the engine's own thread writes the items before them. The
// threads start with the first job.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class CLoadPool
{
public:
    explicit CLoadPool(int threads);
    // Jobs not started yet are dropped; running ones are waited for.
    ~CLoadPool();
    CLoadPool(const CLoadPool&) = delete;
    CLoadPool& operator=(const CLoadPool&) = delete;

    // Runs job on a thread of the pool (on the caller's, when no thread can
    // be had); the future is ready once it has run.
    std::future<void> Run(std::function<void()> job);

private:
    void Work();

    int m_nThreads;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::deque<std::packaged_task<void()>> m_jobs;
    bool m_bStop = false;
};
