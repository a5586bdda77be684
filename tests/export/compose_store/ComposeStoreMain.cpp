// compose_store STORE OUTDIR: composes every message of a store the way a
// save run does (saving mode, through the export writer) and copies each
// composed message to OUTDIR/<folder path>/<n>.eml, n counting from 1 in
// each folder. OUTDIR/manifest.tsv lists folder path, n, NID and, for a
// message that gave no file, the reason. The last line of standard output
// tells how many files the work folder held when the run ended.
#include "StoreTestSupport.h"

#include "export/ExportMessageWriter.h"
#include "platform/WorkFolders.h"
#include "store/ItemRowRef.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <unordered_map>

namespace {

// A folder name as one path component: no separator, no "." or "..".
QString SafeComponent(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.prepend(QLatin1Char('_'));
    return name;
}

QString SafeFolderPath(const std::vector<FolderRow>& rows, uint32_t nid)
{
    std::unordered_map<uint32_t, const FolderRow*> byNid;
    for (const FolderRow& row : rows)
        byNid.emplace(row.nid, &row);
    QStringList parts;
    const FolderRow* at = byNid.count(nid) ? byNid[nid] : nullptr;
    for (int guard = 0; at && at->parentNid != at->nid && guard < 64; ++guard) {
        parts.prepend(SafeComponent(at->name));
        at = byNid.count(at->parentNid) ? byNid[at->parentNid] : nullptr;
    }
    return parts.join(QLatin1Char('/'));
}

int CountFiles(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        std::fprintf(stderr, "left in the work folder: %s\n", qPrintable(it.next()));
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: compose_store STORE OUTDIR\n");
        return 2;
    }
    const QString storePath = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString workFolder = NewWorkFolder();
    COstStore store(workFolder);
    if (!store.Open(storePath)) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], qPrintable(store.GetLastErrorText()));
        return 3;
    }
    CExportMessageWriter writer;
    store.m_pMessageWriter = &writer;
    store.LoadNamedPropMap();

    const std::vector<FolderRow> folders = ReadFolderRows(store);

    QFile manifest(outDir + QStringLiteral("/manifest.tsv"));
    QDir().mkpath(outDir);
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 4;
    QTextStream out(&manifest);
    std::unordered_map<uint32_t, int> counters;

    // Each folder's messages as a folder load meets them.
    struct Entry
    {
        uint32_t folder;
        CItemRowRef row;
    };
    std::vector<Entry> entries;
    for (const FolderRow& folder : folders) {
        store.m_messageNodeSink = [&](int64_t bidData, uint32_t nid, int64_t bidSub, uint8_t) {
            entries.push_back({folder.nid, CItemRowRef{nid, static_cast<uint64_t>(bidData), static_cast<uint64_t>(bidSub)}});
        };
        int64_t bidData = 0, bidSub = 0;
        store.SearchNbt(store.m_ibNbtRoot, folder.nid, false, bidData, bidSub);
    }
    store.m_messageNodeSink = nullptr;
    for (const Entry& entry : entries) {
        const int n = ++counters[entry.folder];
        const QString folderPath = SafeFolderPath(folders, entry.folder);
        const CItemRowRef& row = entry.row;
        CPropertyList props;
        const QString eml = writer.ComposeRow(store, row, props);
        QString status = QStringLiteral("ok");
        if (eml.isEmpty()) {
            status = QStringLiteral("failed: ") + store.m_strComposeError;
        } else {
            const QString target = outDir + QLatin1Char('/') + folderPath;
            QDir().mkpath(target);
            const QString copy = target + QStringLiteral("/%1.eml").arg(n);
            QFile::remove(copy);
            if (!QFile::copy(eml, copy))
                status = QStringLiteral("failed: copy");
            QFile::remove(eml);
        }
        out << folderPath << '\t' << n << '\t' << Qt::hex << row.nid << Qt::dec << '\t' << status << '\n';
    }
    manifest.close();
    std::printf("work folder files: %d\n", CountFiles(workFolder));
    return 0;
}
