#include "store/PstSplit.h"

#include "platform/MessageBoxService.h"
#include "platform/NewFileFolder.h"
#include "platform/StringHelpers.h"
#include "platform/WindowMessages.h"
#include "store/EngineRecords.h"
#include "store/OstStore.h"

#include <QFileInfo>

namespace {

struct ClassKind
{
    const char* fragment;
    int kind;
};

// Substrings, tested in this order, so sub-classes (IPF.Note.Custom) file
// with their base class.
constexpr ClassKind kClassKinds[] = {
    {"IPF.NOTE", 1},    {"IPF.TASK", 2},   {"IPF.CONTACT", 3},
    {"IPF.APPOINT", 4}, {"IPF.STICKY", 5}, {"IPF.JOURNA", 6},
};

constexpr int64_t kGiB = int64_t(1) << 30;
constexpr int64_t kSplitThresholds[] = {
    -1,                       // 0: "Do not split file"
    kGiB,                     // 1: "Split file after 1gb"
    kGiB + kGiB / 2,          // 2: "Split file after 1.5 gb"
    2 * kGiB,                 // 3
    2 * kGiB + kGiB / 2,      // 4
    3 * kGiB,                 // 5
    3 * kGiB + kGiB / 2,      // 6
    4 * kGiB,                 // 7
    5 * kGiB,                 // 8
};

int64_t g_testThreshold = 0;

} // namespace

void SetPstSplitThresholdForTests(int64_t bytes)
{
    g_testThreshold = bytes;
}

int FolderKindFromClass(const QString& containerClass)
{
    const QString upper = UpperAscii(containerClass);
    for (const ClassKind& entry : kClassKinds)
        if (upper.contains(QLatin1String(entry.fragment)))
            return entry.kind;
    return 1;
}

int64_t PstSplitThreshold(int splitCode)
{
    if (splitCode < 0 || splitCode >= static_cast<int>(std::size(kSplitThresholds)))
        return -1;
    if (g_testThreshold > 0 && kSplitThresholds[splitCode] > 0)
        return g_testThreshold;
    return kSplitThresholds[splitCode];
}

QString COstStore::MakePstName() const
{
    QString name = QFileInfo(m_strSourcePath).fileName().toUpper();
    name.replace(QStringLiteral(".OST"), QStringLiteral(".PST"));
    if (m_saveOptions.m_bThroughEngine)
        name.prepend(m_saveOptions.m_strNamePrefix);
    // A store's own name may take all the system allows: capped as every
    // output name, the numbered names of a later run into the same folder,
    // and of a split's parts, still fit.
    return CapNumberedName(name);
}

QString COstStore::GetFolderClass(HTREEITEM item) const
{
    const size_t count = std::min(m_folders.m_treeItems.GetCount(), m_folders.m_classes.GetCount());
    for (size_t i = 0; i < count; ++i)
        if (m_folders.m_treeItems.GetAt(i) == item)
            return m_folders.m_classes.GetAt(i);
    return {};
}

void COstStore::CheckPstSplit()
{
    const int64_t threshold = PstSplitThreshold(m_saveOptions.m_nSplitCode);
    if (threshold < 0 || m_nPstSize < threshold)
        return;
    if (!m_engineLink.Close())
        SendRunReport(QString(), kPstUnfinishedText);
    // The new file starts empty. Left at the old size, one item the new
    // engine fails (and so reports no size for) would split every later
    // item again into empty files.
    m_nPstSize = 0;
    if (m_engineLink.Start(m_saveOptions.m_strOutputFolder, MakePstName(), QString(), QString(), nullptr, 0)) {
        m_engineLink.SelectFolder(m_strCurFolderPath, FolderKindFromClass(GetFolderClass(m_hCurFolderItem)));
        return;
    }
    // With no engine every later item would be lost, one box each: say it
    // once, list what is missing in the run's report, and stop the run.
    AfxMessageBox(kSplitRestartFailedText, MB_OK);
    m_engineLink.Close();
    m_bSaveStopped = true;
    ReportSaveStopped();
}

void COstStore::ReportSaveStopped()
{
    QString text = QStringLiteral("Saving stopped: the conversion engine could not be started again");
    if (m_nSaveTotal > m_nSavedCount)
        text += Format("; %d item(s) not saved", static_cast<int>(m_nSaveTotal - m_nSavedCount));
    else
        text += QStringLiteral("; the remaining items were not saved");
    SendRunReport(MakePstName(), text);
}

void COstStore::ResetSaveRunState()
{
    m_nPstSize = 0;
    m_bSaveStopped = false;
    // A run checks the program temp folder anew.
    m_strPropertyDumpPath.clear();
    m_strItemInfoPath.clear();
}
