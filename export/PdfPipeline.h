#pragma once
// The PDF items of a save run on their way: each item's page is rendered by
// one printing stand-in kept running for the run, then Ghostscript's passes
// over the rendered jobs run side by side, one per core at most; an item
// whose pass has ended waits for the older ones without taking a lane. Items are
// finished (their PDFs placed) strictly in the order they were started, so
// names and reports come out as when each item is printed before the next.
#include "export/ItemInFlight.h"
#include "export/PrintHtmlServer.h"

#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QProcess;
struct CPdfArguments;

// One item: who it is in the run's report, and where its PDF goes.
struct CPdfItem : CItemInFlight
{
    // The PDF's path; a taken name gets the next free number.
    QString target;
    // Where the PDF went, once placed.
    QString written;
};

class CPdfPipeline
{
public:
    // width: the passes that may run at once (at least one).
    explicit CPdfPipeline(int width);
    ~CPdfPipeline();

    // The passes a run keeps going: one per core the system reports.
    static int DefaultWidth();

    bool IsEmpty() const { return m_passes.empty(); }
    // Whether every lane runs a pass, or as many items as two lanes' worth
    // wait for an older one to be finished.
    bool IsFull();
    // Whether the oldest item's pass has ended (it is then finished without waiting).
    bool IsOldestDone();
    // Polled while the pipeline waits: true ends the wait (the user cancelled).
    void SetStopPoll(std::function<bool()> stopping) { m_stopping = std::move(stopping); }
    // Waits, events flowing, until a lane is free or the oldest item's pass
    // has ended, or the stop poll says stop; a pass past its time is ended on
    // the way.
    void WaitForRoom();

    // Renders document through the stand-in and starts Ghostscript on the job
    // as arguments say. FALSE, with the reason and no work files left, when
    // either fails; the item is then not in the pipeline.
    bool Start(const QString& document, const CPdfArguments& arguments, const CPdfItem& item, QString& reason);
    // Waits, events flowing, for the oldest item's pass and places its PDF.
    // TRUE when placed; FALSE with the reason otherwise (a stop ends the
    // pass). Either way item is the item and none of its work files is left.
    bool FinishOldest(CPdfItem& item, QString& reason);
    // Ends every pass in flight and removes its work files: none of those
    // items is placed. Returns them, oldest first.
    std::vector<CPdfItem> Abandon();

private:
    struct CPass
    {
        CPdfItem item;
        QString result;
        QString job;
        QString temp;
        QDeadlineTimer deadline;
        std::unique_ptr<QProcess> gs;
        bool timedOut = false;
    };
    static void RemoveWorkFiles(const CPass& pass);
    static bool IsRunning(CPass& pass);
    // Ends the pass when it is past its time; TRUE when it did.
    static bool EndIfLate(CPass& pass);

    bool Stopping() const { return m_stopping && m_stopping(); }

    int m_width;
    std::function<bool()> m_stopping;
    std::deque<CPass> m_passes;
    CPrintHtmlServer m_printer;
};
