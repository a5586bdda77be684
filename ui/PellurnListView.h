#pragma once
// The item list pane (upper right): the item grid with one row per message,
// the contact cards of a contacts folder, and the calendar beside the grid of
// an appointments folder. The store engine fills all three models; the pane
// lays them out, keeps the caption with the folder name and count, and turns
// a row selection into WMU_ITEM_SELECTED.
#include "platform/ContactCardGrid.h"
#include "platform/ItemGrid.h"
#include "platform/PlannerCtrl.h"

#include <QHash>
#include <QList>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class CBusyIndicator;
class CCaptionStatic;
class CContactCardView;
class CItemGridView;
class CPlannerWidget;
class QAction;
class QToolBar;
class QDialog;
struct CSaveItemRef;

// Item grid columns the pane and the frame read.
enum ItemGridColumn : size_t {
    kColImportance = 0,
    kColIcon = 1,
    kColAttachment = 2,
    kColFrom = 3,
    kColSubject = 4,
    kColMessageId = 5,
    kColNid = 6,
    kColDateTime = 7,
    kColStatus = 8,
    kColBidData = 9,
    kColBidSub = 10,
    kColFolderName = 11,
};

// The image index of a contacts folder in the folder tree.
constexpr int kContactsFolderImage = 11;
// The image index of an appointments folder.
constexpr int kAppointmentsFolderImage = 1;

// Commands of the pane's two toolbars and its context menu.
constexpr int ID_LIST_HTML_REPORT = 32870;
constexpr int ID_LIST_STOP = 32871;
constexpr int ID_CALENDAR_TOGGLE = 32872;
constexpr int ID_CALENDAR_DAY = 32873;
constexpr int ID_CALENDAR_WORK_WEEK = 32874;
constexpr int ID_CALENDAR_WEEK = 32875;
constexpr int ID_CALENDAR_MONTH = 32876;

class CPellurnListView : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnListView(QWidget* parent = nullptr);
    ~CPellurnListView() override;

    CItemGrid& GetItemGrid() { return m_itemGrid; }
    CContactCardGrid& GetCardGrid() { return m_cardGrid; }
    CPlannerCtrl& GetPlanner() { return m_planner; }
    CItemGridView* GetGridView() const { return m_wndGrid; }
    CContactCardView* GetCardView() const { return m_wndCards; }
    CPlannerWidget* GetPlannerView() const { return m_wndPlanner; }
    CCaptionStatic* GetCaption() const { return m_wndCaption; }
    QAction* FindCommand(int id) const;

    // Where the pane's messages go; the window the pane sits in when unset.
    void SetMessageTarget(QObject* target) { m_pTarget = target; }

    // A folder is about to be listed (or the list is cleared): caption, layout
    // and which grid shows.
    void SetFolderInfo(const QString& folderName, const QIcon& icon, bool split, int folderImage);
    // After a load: shows the rows (or cards) and their number in the caption;
    // returns the item grid's row count.
    int UpdateCaptionCount(const QIcon& icon);
    // The load in progress: shows the busy wheel and enables Stop.
    void SetBusy(bool busy);
    bool IsBusy() const { return m_bBusy; }
    bool IsSplit() const { return m_bSplit; }
    int GetItemCount() const { return m_nItemCount; }

    // The store the grid's rows come from; the last row shown is remembered by
    // its store and ids until the grid is cleared.
    void SetListSource(const void* store) { m_pListSource = store; }
    // Selects row 0 and always delivers it, even when it was the last one shown.
    void SelectFirstRow();

    void OnCommand(int id);
    int m_nSaveFormat = 0;

    // "Save as": the selected rows of the item grid, or the given messages
    // (Find's "Save Options"), saved in the format; PDF first needs Ghostscript.
    void SaveSelectedItems(int formatCode);
    void SaveSelectedItems(int formatCode, const QList<CSaveItemRef>& items);
    // Shows the Ghostscript information dialog; tests answer it without a modal loop.
    std::function<void(QDialog& dialog)> m_runGhostscriptInfo;

    // Command 32870: the grid's rows as an HTML file in a folder the user picks.
    void OnListReport();
    // The chosen folder ending with '/', or empty (cancelled, or a CD).
    QString BrowseForReportFolder();
    // Runs the folder chooser and gives the folder picked (empty when
    // cancelled); tests answer it without a dialog.
    std::function<QString()> m_runReportFolderChooser;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A row is known by its message, not by its place in the grid: the grid
    // is refilled for every folder. Lost items recovered by the raw scan may
    // share a node id, so the data block is part of the key.
    struct CSelectedRow
    {
        const void* store;
        uint64_t nid;
        uint64_t bidData;
        bool operator==(const CSelectedRow&) const = default;
    };

    void CreateGrids();
    void CreateToolBars();
    QAction* AddCommand(QToolBar* bar, int id, const QString& tip, const QIcon& icon);
    void OnSize();
    void LayoutGrids();
    void UpdateCommandStates();
    void OnGridSelChanged();
    // Hands the row's message to the frame for showing.
    void DeliverRow(const CItemGridRow& row);
    void ShowContextMenu(const QPoint& point);
    bool OperationRunning() const;
    QObject* MessageTarget();

    CCaptionStatic* m_wndCaption = nullptr;
    CItemGrid m_itemGrid;
    CItemGridView* m_wndGrid = nullptr;
    // Kept apart from the grid: its events still arrive while the grid is
    // being destroyed, when the grid can no longer be asked for it.
    QWidget* m_gridViewport = nullptr;
    CPlannerCtrl m_planner;
    CPlannerWidget* m_wndPlanner = nullptr;
    CBusyIndicator* m_wndAnimate = nullptr;
    std::optional<CSelectedRow> m_lastSelected;
    // A row chosen by input is delivered once the grid has handled it.
    bool m_bDeliveryPosted = false;
    const void* m_pListSource = nullptr;
    QString m_strFolderName;
    bool m_bBusy = false;
    bool m_bSplit = false;
    int m_nItemCount = 0;
    CContactCardGrid m_cardGrid;
    CContactCardView* m_wndCards = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QToolBar* m_wndSaveAsBar = nullptr;
    QHash<int, QAction*> m_commands;
    QPointer<QObject> m_pTarget;
};
