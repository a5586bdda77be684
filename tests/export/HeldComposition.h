#pragma once
// A save run's composition held where a worker would be deep in a big item:
// its attachments and recipients read, its message not yet written. The
// saving filter is asked right there, so a filter holds the item of one
// subject, on whichever thread composes it, until the work on that thread
// is stopped (CWorkStop) or the test lets it go. Whatever waits for that
// thread meanwhile shows without a clock: it waits until the test lets go.
// The thread that made the filter is the test's, which runs the save and
// stands for the window's: an item composed there is only noted, since a
// hold there would wait for the test itself.
#include "TestMailItem.h"

#include "export/ExportMessageWriter.h"
#include "export/ItemFilter.h"
#include "platform/WorkStop.h"
#include "store/PropertyList.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

inline const QString kHeldSubject = QStringLiteral("Big");

// An item that takes long to compose: a big attachment, or a table of many
// recipients.
inline CTestMailItem BigItem(bool manyRecipients)
{
    CTestMailItem item;
    item.subject = kHeldSubject;
    item.senderName = QStringLiteral("Ann");
    item.senderAddress = QStringLiteral("ann@example.org");
    item.body = QStringLiteral("See the attachment.");
    item.deliveryTime = 130'000'000'000'000'000ull;
    if (manyRecipients) {
        for (int i = 0; i < 20'000; ++i)
            item.recipients.push_back({QStringLiteral("Reader %1").arg(i), QStringLiteral("r%1@example.org").arg(i),
                                       i % 3 == 0 ? 2u : 1u});
        return item;
    }
    item.recipients.push_back({QStringLiteral("Bob"), QStringLiteral("bob@example.org"), 1});
    CTestAttachment data;
    data.name = QStringLiteral("big.bin");
    data.data = QByteArray(6 * 1024 * 1024, 'x');
    data.method = 1u;
    item.attachments.push_back(data);
    return item;
}

class CHoldingFilter : public CItemFilter
{
public:
    bool CheckItemDescriptor(const QString&, const QString&, const QString& subject, const COleDateTime&,
                             const QString&) override
    {
        if (subject != kHeldSubject)
            return true;
        std::unique_lock lock(m_mutex);
        m_bHeld = true;
        m_heldOn = std::this_thread::get_id();
        m_changed.notify_all();
        if (m_heldOn == m_testThread)
            return true;
        // A run that waits for the item would wait until the test lets go,
        // and the test waits for the run: past this it fails instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The stop is a flag nobody signals: looked at now and then, and
        // once more when the test says the run has stopped.
        while (!m_bReleased && !m_bRunStopped && !CWorkStop::Requested() && std::chrono::steady_clock::now() < deadline)
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        m_bEndedByStop = !m_bReleased && CWorkStop::Requested();
        return true;
    }
    // The run's stop is set (the run said so to the test): the hold ends
    // now. The flag was set before this call, so the held thread sees it
    // if it sees the run's stop at all; a stop that does not reach the
    // item fails the test at once instead of after the hold's two minutes.
    void RunStopped()
    {
        std::lock_guard lock(m_mutex);
        m_bRunStopped = true;
        m_changed.notify_all();
    }
    bool Held()
    {
        std::lock_guard lock(m_mutex);
        return m_bHeld;
    }
    // A thread holds the item (false after two minutes without).
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }
    std::thread::id HeldOn()
    {
        std::lock_guard lock(m_mutex);
        return m_heldOn;
    }
    // The hold ended because the work on its thread was stopped, before the
    // test let go.
    bool EndedByStop()
    {
        std::lock_guard lock(m_mutex);
        return m_bEndedByStop;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHeld = false;
    bool m_bReleased = false;
    bool m_bRunStopped = false;
    bool m_bEndedByStop = false;
    std::thread::id m_heldOn;
    const std::thread::id m_testThread = std::this_thread::get_id();
};

// The real composer, asking the holding filter, with every item it is
// asked for noted by thread in order, and what came of the held one.
class CNotingComposer : public CExportMessageWriter
{
public:
    explicit CNotingComposer(CHoldingFilter& filter) { m_pFilter = &filter; }

    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override
    {
        const QString subject = props.GetString(0x0037, true);
        {
            std::lock_guard lock(m_mutex);
            m_asked.emplace_back(std::this_thread::get_id(), subject);
        }
        const QString path = CExportMessageWriter::ComposeItemEml(store, row, props, subnodes);
        if (subject == kHeldSubject) {
            std::lock_guard lock(m_mutex);
            m_heldPath = path;
        }
        return path;
    }
    // The items asked for on the thread after the held one.
    QStringList AskedAfterHeld(std::thread::id thread)
    {
        std::lock_guard lock(m_mutex);
        QStringList after;
        bool held = false;
        for (const auto& [on, subject] : m_asked) {
            if (on != thread)
                continue;
            if (held)
                after << subject;
            held = held || subject == kHeldSubject;
        }
        return after;
    }
    QString HeldPath()
    {
        std::lock_guard lock(m_mutex);
        return m_heldPath;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::thread::id, QString>> m_asked;
    QString m_heldPath;
};
