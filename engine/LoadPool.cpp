/*
 * Runs jobs on worker threads that Run starts lazily, one per call, until the limit given to the
 * constructor is reached. Each job becomes a packaged task queued under the mutex, and Work loops
 * take tasks in FIFO order until the destructor sets the stop flag.
 */
#include "engine/LoadPool.h"

#include <system_error>

CLoadPool::CLoadPool(int threads)
    : m_nThreads(threads)
{
}

CLoadPool::~CLoadPool()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
        m_jobs.clear();
    }
    m_jobReady.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

std::future<void> CLoadPool::Run(std::function<void()> job)
{
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    if (m_threads.size() < static_cast<size_t>(m_nThreads)) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads then; with none at all the job runs here.
            m_nThreads = static_cast<int>(m_threads.size());
        }
    }
    if (m_threads.empty()) {
        task();
        return done;
    }
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(task));
    }
    m_jobReady.notify_one();
    return done;
}

void CLoadPool::Work()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock guard(m_lock);
            m_jobReady.wait(guard, [this] { return m_bStop || !m_jobs.empty(); });
            // Stop is checked before the queue, so no worker starts a queued job once stopping
            // begins; the tasks the destructor cleared are destroyed unrun, so their futures
            // report a broken promise.
            if (m_bStop)
                return;
            task = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        task();
    }
}
