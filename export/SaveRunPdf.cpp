// The run's PDF output: the engine's MHT of an item printed through the
// printing stand-in and Ghostscript. The PDF takes its name only once whole
// and never replaces a file; every item that does not come out is reported.
#include "export/SaveRun.h"

#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "export/PrintHtmlExternal.h"
#include "platform/NewFile.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kPdfExtension = QStringLiteral(".pdf");
const QString kNotPreparedText =
    QStringLiteral("PDF output cannot be prepared: Ghostscript is missing or cannot be used");
const QString kNoPrintProgramText = QStringLiteral("PDF output cannot be prepared: the printing program is missing: %1");
const QString kNoArgumentsText = QStringLiteral("PDF output cannot be prepared: the Ghostscript arguments cannot be written");

} // namespace

bool CSaveRun::PrintPdf(COstStore& store, const QString& mhtPath, const QString& pdfPath)
{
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

    // Printed into the private work folder first: the copy the printing makes
    // replaces what it finds, and the destination may hold a file of the same
    // name by now.
    const QString work = GetPdfWorkFolder();
    if (work.isEmpty()) {
        store.ReportItemFailure(kNotPreparedText);
        return false;
    }
    const QString printed = work + MakeGuidTempName() + kPdfExtension;
    QString reason;
    if (!PrintHtmlExternal(mhtPath, printed, &reason)) {
        QFile::remove(printed);
        store.ReportItemFailure(reason.isEmpty() ? QStringLiteral("The item could not be printed") : reason);
        return false;
    }
    const QFileInfo target(pdfPath);
    const bool placed = CopyToNewNumberedFile(printed, target.absolutePath() + QLatin1Char('/'),
                                              target.completeBaseName(), kPdfExtension, nullptr, &reason);
    QFile::remove(printed);
    if (!placed)
        store.ReportItemFailure(reason.isEmpty() ? QStringLiteral("The PDF could not be written") : reason);
    return placed;
}
