// save_store STORE FOLDER OUTDIR [--mbox] [--type TYPE] [--cancel-after N]
//            [--cancel-at-item N] [--cancel-when FILE] [--list-taken] [--exclude-deleted] [--test-composer] [--fail-subject TEXT]
//            [--split-bytes N] [--prefix TEXT] [--engine PATH] [--printer PROGRAM] [--list-pdf-work]
//            [--list-work] [--store-folder ROOT] [--one-at-a-time] [--workers N]
// Opens and scans STORE, saves FOLDER (a path of display names below the
// store's top, "/" for the whole store) to OUTDIR as the TYPE chosen (eml,
// the default, mbox, pst, msg, txt, rtf, doc, html, mhtml, pdf, imap, dbx),
// and prints the end report. --cancel-after cancels the run once N items
// are saved, --cancel-at-item once it has item N in hand (composed and
// numbered), --cancel-when once FILE exists (a helper made it at a stage
// of an item); --list-taken prints, after the report, how many items the
// run took in hand. --split-bytes makes a PST run split its file
// at N bytes (a size only tests use); --engine starts the conversion engine
// from PATH instead of beside this program, --printer the printing stand-in
// from PROGRAM; --list-pdf-work prints, after the report, the files left in
// the PDF work folder (which goes with this program's runtime folder);
// --list-work the files left, once the run has ended, in the store's work
// folder and the program's temp folder (before the store's close clears them).
// --store-folder makes (or opens)
// our local mail store at ROOT and saves into its Drafts folder (the dbx
// type; OUTDIR is then the name the report gives; a file of the store's own
// that could not be written is a warning of the run, as the folder dialog's
// box would have said it). Exit status 0 when the run ended without
// anything left out, 1 when items were not saved or may be missing (a warning in
// the report), 2 when it did not run. --one-at-a-time composes every item
// on the run's thread; --workers N gives the run N compose workers however
// busy the machine is.
#include "TestComposer.h"

#include "export/ItemComposer.h"
#include "export/OeStoreNamespace.h"
#include "export/PdfOutput.h"
#include "export/PdfPrinter.h"
#include "export/RunHandOver.h"
#include "export/SaveRun.h"
#include "platform/FullDisk.h"
#include "platform/TreeCtrl.h"
#include "platform/WorkFolders.h"
#include "properties/ItemRendering.h"
#include "store/ComposeAhead.h"
#include "store/OstStore.h"
#include "store/PstSplit.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// The folder dialog's id of a new store's "Drafts".
constexpr uint32_t kDraftsFolderId = 5;

HTREEITEM FindChild(CTreeCtrl& tree, HTREEITEM parent, const QString& name)
{
    for (HTREEITEM child = tree.GetChildItem(parent); child; child = tree.GetNextSiblingItem(child))
        if (tree.GetItemText(child) == name)
            return child;
    return nullptr;
}

// Below the top folder first, then from the store's item itself.
HTREEITEM FindFolder(CTreeCtrl& tree, HTREEITEM root, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return root;
    auto walk = [&](HTREEITEM from) {
        HTREEITEM item = from;
        for (const QString& name : names)
            if (!(item = FindChild(tree, item, name)))
                return HTREEITEM(nullptr);
        return item;
    };
    for (HTREEITEM top = tree.GetChildItem(root); top; top = tree.GetNextSiblingItem(top))
        if (HTREEITEM found = walk(top))
            return found;
    return walk(root);
}

int Usage()
{
    std::fprintf(stderr, "usage: save_store STORE FOLDER OUTDIR [--mbox] [--type TYPE] [--cancel-after N] "
                         "[--cancel-at-item N] [--cancel-when FILE] [--list-taken] [--exclude-deleted] [--test-composer] [--fail-subject TEXT] [--split-bytes N] "
                         "[--prefix TEXT] [--engine PATH] [--printer PROGRAM] [--list-pdf-work] [--list-work] [--store-folder ROOT] "
                         "[--one-at-a-time] [--workers N]\n");
    return 2;
}

// The real composer, asked for one item at a time: the run composes each
// item on its own thread when its turn comes, as without worker threads.
class COneAtATimeComposer : public CMessageWriter
{
public:
    explicit COneAtATimeComposer(CMessageWriter& composer) : m_composer(composer) {}
    QString ComposeItemEml(COstStore& store, const CItemRowRef& row, const CPropertyList& props,
                           const CSubnodeList& subnodes) override
    {
        return m_composer.ComposeItemEml(store, row, props, subnodes);
    }

private:
    CMessageWriter& m_composer;
};

int SaveTypeFromName(const QString& name)
{
    static const std::pair<const char*, int> types[] = {
        {"pst", kSaveTypePst},   {"msg", kSaveTypeMsg},   {"dbx", kSaveTypeDbx},   {"eml", kSaveTypeEml},
        {"mbox", kSaveTypeMbox}, {"imap", kSaveTypeImap}, {"txt", kSaveTypeTxt},   {"rtf", kSaveTypeRtf},
        {"doc", kSaveTypeDoc},   {"html", kSaveTypeHtml}, {"mhtml", kSaveTypeMhtml}, {"pdf", kSaveTypePdf},
    };
    for (const auto& [text, type] : types)
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return type;
    return kSaveTypeNone;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start: a file size limit fails a write
    // instead of ending the process.
    IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 3)
        return Usage();
    const QString storePath = args[0];
    const QString folderPath = args[1];
    // As the wizard does: helpers of the run work in other folders.
    const QString outDir = QDir::current().absoluteFilePath(args[2]);
    int saveType = kSaveTypeEml;
    long long splitBytes = 0;
    QString prefix;
    QString enginePath;
    bool excludeDeleted = false;
    bool testComposer = false;
    bool oneAtATime = false;
    long cancelAfter = -1;
    long cancelAtItem = -1;
    QString cancelWhen;
    bool listTaken = false;
    bool listPdfWork = false;
    bool listWork = false;
    QString failSubject;
    QString storeRoot;
    for (int i = 3; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mbox"))
            saveType = kSaveTypeMbox;
        else if (args[i] == QLatin1String("--type") && i + 1 < args.size()) {
            if ((saveType = SaveTypeFromName(args[++i])) == kSaveTypeNone)
                return Usage();
        } else if (args[i] == QLatin1String("--split-bytes") && i + 1 < args.size())
            splitBytes = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--prefix") && i + 1 < args.size())
            prefix = args[++i];
        else if (args[i] == QLatin1String("--engine") && i + 1 < args.size())
            enginePath = args[++i];
        else if (args[i] == QLatin1String("--exclude-deleted"))
            excludeDeleted = true;
        else if (args[i] == QLatin1String("--test-composer"))
            testComposer = true;
        else if (args[i] == QLatin1String("--one-at-a-time"))
            oneAtATime = true;
        else if (args[i] == QLatin1String("--workers") && i + 1 < args.size())
            CComposeAhead::PinWorkersForTests(args[++i].toInt());
        else if (args[i] == QLatin1String("--cancel-after") && i + 1 < args.size())
            cancelAfter = args[++i].toLong();
        else if (args[i] == QLatin1String("--cancel-at-item") && i + 1 < args.size())
            cancelAtItem = args[++i].toLong();
        else if (args[i] == QLatin1String("--cancel-when") && i + 1 < args.size())
            cancelWhen = args[++i];
        else if (args[i] == QLatin1String("--list-taken"))
            listTaken = true;
        else if (args[i] == QLatin1String("--printer") && i + 1 < args.size())
            SetPrintProgramPath(args[++i]);
        else if (args[i] == QLatin1String("--list-pdf-work"))
            listPdfWork = true;
        else if (args[i] == QLatin1String("--list-work"))
            listWork = true;
        else if (args[i] == QLatin1String("--fail-subject") && i + 1 < args.size())
            failSubject = args[++i];
        else if (args[i] == QLatin1String("--store-folder") && i + 1 < args.size())
            storeRoot = args[++i];
        else
            return Usage();
    }

    COstStore store(GetTempWorkFolder(QString()));
    if (!store.Open(storePath)) {
        std::fprintf(stderr, "%s\n", qPrintable(store.GetLastErrorText()));
        return 2;
    }
    // As the main window does: the renderer writes the property dump the
    // conversion engine reads beside the item.
    CItemRendering renderer;
    store.m_pRenderer = &renderer;
    store.m_engineLink.m_strEnginePath = enginePath;
    CTreeCtrl tree;
    store.m_hRootItem = tree.InsertItem(storePath, 9, 9);
    store.Scan(&tree, false, QString());
    const HTREEITEM folder = FindFolder(tree, store.m_hRootItem, folderPath);
    if (!folder) {
        std::fprintf(stderr, "no folder %s\n", qPrintable(folderPath));
        return 2;
    }

    CRunHandOver handOver(store);
    // What the folder dialog would have said of the store's own files.
    QString storeWarning;
    if (!storeRoot.isEmpty()) {
        CTreeCtrl storeTree;
        COeStoreNamespace mailStore;
        QString error;
        if (!mailStore.Initialize(&storeTree, storeRoot))
            error = mailStore.m_strError;
        else
            handOver.OpenStoreFolderById(kDraftsFolderId, error, storeRoot);
        storeWarning = mailStore.m_strWarning;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "no store folder at %s %s\n", qPrintable(storeRoot), qPrintable(error));
            return 2;
        }
    }

    CTestComposer composer;
    composer.m_strFailSubject = failSubject;
    CSaveRun run(store);
    run.m_hStartItem = folder;
    run.m_nSaveType = saveType;
    if (splitBytes > 0) {
        SetPstSplitThresholdForTests(splitBytes);
        run.m_nSplitCode = 1;
    }
    run.m_strNamePrefix = prefix;
    run.m_strSaveFolder = outDir;
    run.m_bExcludeDeleted = excludeDeleted;
    const std::unique_ptr<CMessageWriter> realComposer = MakeItemComposer(&run);
    composer.m_pFilter = &run;
    COneAtATimeComposer oneAtATimeComposer(*realComposer);
    run.m_pComposer = testComposer ? static_cast<CMessageWriter*>(&composer)
                    : oneAtATime   ? static_cast<CMessageWriter*>(&oneAtATimeComposer)
                                   : realComposer.get();
    uint32_t saved = 0;
    run.m_progress = [&](uint32_t count) { saved = count; };
    if (cancelAfter >= 0 || cancelAtItem >= 0 || !cancelWhen.isEmpty())
        run.m_cancel = [&] {
            return (cancelAfter >= 0 && saved >= static_cast<uint32_t>(cancelAfter))
                || (cancelAtItem >= 0 && store.m_nSavedCount >= static_cast<uint32_t>(cancelAtItem))
                || (!cancelWhen.isEmpty() && QFileInfo::exists(cancelWhen));
        };
    CSaveRunResult result = run.Run();
    if (!storeWarning.isEmpty() && !result.m_warnings.contains(storeWarning))
        result.m_warnings.prepend(storeWarning);
    std::printf("%s\n", qPrintable(FormatSaveReport(result)));
    if (listTaken)
        std::printf("Items taken: %u\n", static_cast<unsigned>(store.m_nSavedCount));
    if (listPdfWork)
        std::printf("PDF work files: %s\n",
                    qPrintable(QDir(GetPdfWorkFolder()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                                                  QDir::Name).join(QLatin1Char(' '))));
    if (listWork) {
        QStringList left;
        for (const QString& folder : {store.m_strWorkFolder, GetProgramTempFolder()}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                left << QDir(folder).relativeFilePath(it.next());
        }
        std::printf("Work files: %s\n", qPrintable(left.join(QLatin1Char(' '))));
    }
    if (!result.m_bStarted)
        return 2;
    return result.m_notSaved.empty() && result.m_strError.isEmpty() && result.m_warnings.isEmpty() ? 0 : 1;
}
