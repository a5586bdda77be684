#pragma once
// The calendar beside the item grid of an appointments folder: the planner's
// appointments listed by start time, grouped by day, week or month as the
// list toolbar chooses.
#include <QTimer>
#include <QWidget>

class CPlannerCtrl;
class QTreeWidget;
class QTreeWidgetItem;

class CPlannerWidget : public QWidget
{
    Q_OBJECT
public:
    enum ViewType { DayView = 0, WorkWeekView = 1, WeekView = 2, MonthView = 3 };

    explicit CPlannerWidget(QWidget* parent = nullptr);

    void SetPlanner(CPlannerCtrl* planner);
    void SetViewType(ViewType type);
    ViewType GetViewType() const { return m_viewType; }

    // Rebuilds the list now; changes of the planner otherwise show after a
    // short delay, so a folder adding appointments one by one rebuilds seldom.
    void Refresh();

    // What the list shows: per group its heading and its appointments' lines.
    QTreeWidget* List() const { return m_list; }
    // The group the planner's date falls into (or the first one after it),
    // current and scrolled into view; null when the planner has no date or
    // nothing lies at or after it.
    QTreeWidgetItem* DateGroup() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ScheduleRefresh();
    void FitTimeColumn(const QList<QTreeWidgetItem*>& groups);
    void ShowPlannerDate();

    CPlannerCtrl* m_planner = nullptr;
    QTreeWidget* m_list = nullptr;
    QTimer m_refreshTimer;
    ViewType m_viewType = WeekView;
};
