#pragma once
// A store scanned as the user interface scans it: a tree with the store's
// item, the progress lines, a skip presentation that records its calls, and
// the item list to open folders into.
#include "ListingTestSupport.h"

#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "store/ScanPresentation.h"

#include <QStringList>
#include <ostream>
#include <utility>

class CRecordingPresentation : public CScanPresentation
{
public:
    void SetSkipPresentation(bool on) override { skipCalls.push_back(on); }
    void ShowScanWarning(const QString& text) override { warnings.append(text); }

    std::vector<bool> skipCalls;
    QStringList warnings;
};

struct ListedRow
{
    QString subject;
    QString status;
    bool operator==(const ListedRow&) const = default;
};

inline void PrintTo(const ListedRow& row, std::ostream* os)
{
    *os << '{' << row.subject.toStdString() << " | " << row.status.toStdString() << '}';
}

class CScanHarness
{
public:
    explicit CScanHarness(std::unique_ptr<COstStore> store);
    COstStore& Store() { return *m_store; }

    void Scan(bool recoveryMode = false, const QString& snapshotPath = QString());
    // The item at a path of names below the store's item ("A/B"); null when absent.
    HTREEITEM Find(const QString& path) const;
    QStringList ChildNames(HTREEITEM item) const;
    // Every item below the store's item as "path" lines, in tree order.
    QStringList TreeLines() const;
    std::vector<ListedRow> List(HTREEITEM folder);

    CTreeCtrl tree;
    HTREEITEM root = nullptr;
    CStaticText stepText;
    CStaticText infoText;
    CStaticText detailText;
    CProgressCtrl progress;
    CRecordingPresentation presentation;
    CItemGrid grid;
    CContactCardGrid cards;
    CPlannerCtrl planner;
    // Gives the contact cards their text, as the frame's renderer does.
    CItemRendering renderer;

private:
    void AddLines(HTREEITEM item, const QString& prefix, QStringList& lines) const;

    std::unique_ptr<COstStore> m_store;
};

struct CScannedStore
{
    OpenedStore opened;
    std::unique_ptr<CScanHarness> harness;
};
CScannedStore OpenForScan(const CStoreImage& image);
