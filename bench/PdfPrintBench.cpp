// Items per second from an MHT to a PDF: the whole chain one PDF item runs
// through (configuration check, argument file, the printing stand-in with Qt
// and Ghostscript, the copy), for a plain text mail and one with an image.
#include "PdfTestMail.h"

#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "export/PrintHtmlExternal.h"
#include "TestPaths.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct CBenchSetup
{
    QTemporaryDir runtime;
    QTemporaryDir files;
};

// Made once and never destroyed: Qt must not be torn down by static destructors.
CBenchSetup& Setup()
{
    static CBenchSetup* setup = [] {
        static int argc = 1;
        static char name[] = "PdfPrintBench";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new CBenchSetup;
        // A work folder of its own, away from the user's.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(made->runtime.path()));
        new QApplication(argc, argv);
        SetPrintProgramPath(QStringLiteral(PRINTHTML_PATH));
        return made;
    }();
    return *setup;
}

void PrintItems(benchmark::State& state, const QByteArray& mht)
{
    CBenchSetup& setup = Setup();
    const QString document = setup.files.filePath(QStringLiteral("item.mht"));
    QFile file(document);
    if (mht.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(mht) != mht.size()) {
        state.SkipWithError("no MHT");
        return;
    }
    file.close();
    const QString output = setup.files.filePath(QStringLiteral("item.pdf"));
    for (auto _ : state) {
        QString reason;
        if (!PreparePdfOutput() || !WritePdfArguments() || !PrintHtmlExternal(document, output, &reason)) {
            state.SkipWithError(qPrintable(QStringLiteral("printing failed: ") + reason));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainMailToPdf(benchmark::State& state)
{
    PrintItems(state, PlainMailMht(QStringLiteral("bench")));
}

void BM_MailWithImageToPdf(benchmark::State& state)
{
    PrintItems(state, SyntheticMailMht(QStringLiteral("bench")));
}

// The work happens in the stand-in and Ghostscript, so wall time is what counts.
BENCHMARK(BM_PlainMailToPdf)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_MailWithImageToPdf)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
