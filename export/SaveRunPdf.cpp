// The run's PDF output: the engine's MHT of an item printed through the
// printing stand-in and Ghostscript. The PDF takes its name only once whole
// and never replaces a file; every item that does not come out is reported.
// Within a run the items' Ghostscript passes overlap (PdfPipeline.h); they
// are finished in item order, so names, counts and notes are those of items
// printed one after another.
#include "export/SaveRun.h"

#include "export/GhostscriptPass.h"
#include "export/PdfOutput.h"
#include "export/PdfPipeline.h"
#include "export/PdfPrinter.h"
#include "export/PrintHtmlExternal.h"
#include "store/OstStore.h"

#include <QFileInfo>

namespace {

const QString kNotPreparedText =
    QStringLiteral("PDF output cannot be prepared: Ghostscript is missing or cannot be used");
const QString kNoPrintProgramText = QStringLiteral("PDF output cannot be prepared: the printing program is missing: %1");
const QString kNoArgumentsText = QStringLiteral("PDF output cannot be prepared: the Ghostscript arguments cannot be written");

} // namespace

bool CSaveRun::PrintPdf(COstStore& store, const QString& mhtPath, const QString& pdfPath)
{
    m_bItemInFlight = false;
    if (!m_pPdfPipeline) {
        m_pPdfPipeline = std::make_unique<CPdfPipeline>(CPdfPipeline::DefaultWidth());
        // Printing and Ghostscript may take up to their time limit: a cancel
        // ends the wait at once.
        if (m_bRunning)
            m_pPdfPipeline->SetStopPoll([this] {
                PollCancel(this);
                return m_result.m_bCancelled;
            });
    }
    // Earlier items done by now are placed first, and a free lane is waited
    // for while every lane is taken. A cancel seen there lists this item,
    // whose page is made, after those still in flight.
    if (!FinishPdfItems(false)) {
        store.ReportItemFailure(kPrintCancelledText);
        return false;
    }

    // The chain is checked before every item. When it cannot be made ready,
    // no later item can be printed either: the run ends with the reason
    // instead of failing (and warning) item after item.
    const bool prepared = PreparePdfOutput();
    if (!prepared || !WritePdfArguments()) {
        const QString reason = prepared           ? kNoArgumentsText
                             : CheckPdfPrinter() ? kNotPreparedText
                                                 : kNoPrintProgramText.arg(GetPrintProgramPath());
        store.ReportItemFailure(reason);
        store.StopSaveRun(reason);
        return false;
    }
    CPdfArguments arguments;
    QString reason;
    // Printed into the private work folder first and placed under a free
    // name only when whole: the destination may hold a file of the same
    // name by then.
    if (!ReadPdfArguments(GetPdfArgsPath(), arguments, reason)
        || !m_pPdfPipeline->Start(mhtPath, arguments,
                                  {{store.m_nSavedCount, store.m_itemInfo.m_strSubject, m_strCurrentFolder,
                                    m_result.m_notSaved.size(), m_nLateNotes},
                                   pdfPath, QString()},
                                  reason)) {
        store.ReportItemFailure(reason.isEmpty() ? QStringLiteral("The item could not be printed") : reason);
        return false;
    }
    if (m_bRunning) {
        m_bItemInFlight = true;
        return true;
    }
    // Outside a run the item is finished before it returns.
    return FinishOldestPdfItem();
}

bool CSaveRun::FinishPdfItems(bool all)
{
    while (m_pPdfPipeline && !m_pPdfPipeline->IsEmpty()) {
        if (!all && !m_pPdfPipeline->IsOldestDone()) {
            if (!m_pPdfPipeline->IsFull())
                break;
            m_pPdfPipeline->WaitForRoom();
            if (m_bRunning && m_result.m_bCancelled) {
                AbandonPdfItems();
                return false;
            }
            continue;
        }
        if (m_bRunning) {
            PollCancel(this);
            if (m_result.m_bCancelled) {
                AbandonPdfItems();
                return false;
            }
        }
        FinishOldestPdfItem();
    }
    return true;
}

void CSaveRun::AbandonPdfItems()
{
    for (const CPdfItem& item : m_pPdfPipeline->Abandon())
        ReportForItemInFlight(item, [this] { m_store.ReportItemFailure(kPrintCancelledText); });
}

bool CSaveRun::FinishOldestPdfItem()
{
    CPdfItem item;
    QString reason;
    const bool placed = m_pPdfPipeline->FinishOldest(item, reason);
    // Also when a cancel ended its pass: the item was in hand.
    if (!placed)
        ReportForItemInFlight(item, [&] { m_store.ReportItemFailure(reason); });
    // Its name taken after the run chose it, the PDF went to the next free one.
    if (placed && QFileInfo(item.written).fileName() != QFileInfo(item.target).fileName())
        m_outputsNamedOn << item.written;
    if (m_bRunning) {
        if (placed)
            ++m_result.m_nSaved;
        if (m_progress)
            m_progress(m_result.m_nSaved);
    }
    return placed;
}
