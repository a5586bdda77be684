// The save run's PDF path on a real folder: enron.pst's "Personal" (47 mails)
// saved as PDF, each item composed, converted to MHT by the engine, printed
// by the stand-in and Ghostscript and placed under a new name. Items/s and
// pages/s (pages counted by poppler's pdfinfo, outside the timing).
#include "BenchSupport.h"

#include "export/ItemComposer.h"
#include "export/PdfPrinter.h"
#include "export/SaveRun.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/OstStore.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct CBenchSetup
{
    QTemporaryDir runtime;
};

// Made once and never destroyed: Qt must not be torn down by static destructors.
CBenchSetup& Setup()
{
    static CBenchSetup* setup = [] {
        static int argc = 1;
        static char name[] = "PdfRunBench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new CBenchSetup;
        // A private folder of its own (the PDF work folder and the item's work files).
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(made->runtime.path()));
        new QCoreApplication(argc, argv);
        SetPrintProgramPath(QStringLiteral(PRINTHTML_PATH));
        return made;
    }();
    return *setup;
}

int PagesBelow(const QString& folder)
{
    int pages = 0;
    QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {it.next()});
        info.waitForFinished(60000);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
        pages += match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    return pages;
}

void BM_SaveRunPersonalToPdf(benchmark::State& state)
{
    Setup();
    const QString storePath = QStringLiteral(OST_FIXTURES_DIR "/pst-extractor-npm/enron.pst");
    COstStore store(GetTempWorkFolder(QString()));
    if (!store.Open(storePath)) {
        state.SkipWithError("enron.pst cannot be opened");
        return;
    }
    // As the main window does: the renderer writes the property dump the engine reads.
    CItemRendering renderer;
    store.m_pRenderer = &renderer;
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(storePath, 9, 9);
    store.Scan(&tree, false, QString());
    const HTREEITEM personal = FindFolderNamed(tree, store.m_hRootItem, QStringLiteral("Personal"));
    if (!personal) {
        state.SkipWithError("no folder Personal");
        return;
    }
    uint64_t items = 0;
    uint64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dest;
        state.ResumeTiming();
        CSaveRun run(store);
        run.m_hStartItem = personal;
        run.m_nSaveType = kSaveTypePdf;
        run.m_strSaveFolder = dest.path();
        const std::unique_ptr<CMessageWriter> composer = MakeItemComposer(&run);
        run.m_pComposer = composer.get();
        const CSaveRunResult result = run.Run();
        state.PauseTiming();
        if (result.m_nSaved != 47 || !result.m_notSaved.empty())
            state.SkipWithError(qPrintable(QStringLiteral("not every item was saved: ") + FormatSaveReport(result)));
        items += result.m_nSaved;
        pages += static_cast<uint64_t>(PagesBelow(dest.path()));
        dest.remove();
        state.ResumeTiming();
    }
    state.counters["items/s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}

// The work happens in the engine, the stand-in and Ghostscript: wall time counts.
BENCHMARK(BM_SaveRunPersonalToPdf)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
