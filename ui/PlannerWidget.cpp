/*
 * Shows the planner model's appointments as a two-column tree. Bold group headings for a day, week
 * or month, depending on the view type, sit over one line per appointment, with the time on the
 * left and the description on the right. Row inserts and data changes are gathered by a
 * single-shot timer into one Refresh, while a model reset refreshes at once. Refresh rebuilds the
 * whole tree each time and then brings the group of the planner's date to the top. ShowPlannerDate
 * runs a pending refresh first, so it never searches a stale tree.
 */
#include "ui/PlannerWidget.h"

#include "platform/ColorRef.h"
#include "platform/LostMark.h"
#include "platform/PlannerCtrl.h"

#include <QDate>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The wait after the first insert or data change before the tree is rebuilt, so a load of many
// rows costs a single Refresh.
constexpr int kRefreshDelayMs = 200;
// The least width of the time column; FitTimeColumn only ever widens it.
constexpr int kTimeColumnWidth = 110;
// Room beside a time text so that the view never elides it.
constexpr int kTimeColumnPadding = 16;
// A COleDateTime::Format pattern: weekday name, then month/day/year.
constexpr char kDayFormat[] = "%a %m/%d/%Y";
// The day of an appointment in a group that spans several days.
constexpr char kLineDayFormat[] = "%a %m/%d";

QDate DateOf(const COleDateTime& time)
{
    return QDate(time.GetYear(), time.GetMonth(), time.GetDay());
}

QString DayText(const QDate& date)
{
    return COleDateTime(date.year(), date.month(), date.day(), 0, 0, 0).Format(kDayFormat);
}

// The heading of the group an appointment falls into; weeks start on Monday.
QString GroupHeading(const COleDateTime& start, CPlannerWidget::ViewType type)
{
    const QDate date = DateOf(start);
    switch (type) {
    case CPlannerWidget::DayView: return DayText(date);
    case CPlannerWidget::MonthView: return start.Format("%B %Y");
    // Week and work-week groups are headed by the Monday of their week. dayOfWeek counts Monday as
    // 1, so a Wednesday (3) goes back two days.
    default: return "Week of " + DayText(date.addDays(1 - date.dayOfWeek()));
    }
}

QString TimeText(const CAppointment& appointment, CPlannerWidget::ViewType type)
{
    // Only a day group names the day itself; weeks and months would lose it.
    const QString day = type == CPlannerWidget::DayView ? QString() : appointment.start.Format(kLineDayFormat) + "  ";
    if (appointment.allDay)
        return day + "All day";
    // For example "09:00 - 10:30". An end on another day appends its date, as in "23:00 - 01:00
    // (03/05)".
    QString text = day + appointment.start.Format("%H:%M") + " - " + appointment.end.Format("%H:%M");
    if (DateOf(appointment.end) != DateOf(appointment.start))
        text += " (" + appointment.end.Format("%m/%d") + ")";
    return text;
}

// The planner's bar colours are dark and light alike: the text takes black or
// white, whichever stands out more against its bar (contrast as WCAG 2 counts it).
double Luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        // Each channel is turned from its sRGB value into a linear light value before weighting.
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

QColor ReadableTextColour(const QColor& bar)
{
    const double luminance = Luminance(bar);
    // For a luminance of 0.2 these ratios are 5 against black and 4.2 against white, so the text
    // is black; a tie also gives black.
    const double againstBlack = (luminance + 0.05) / 0.05;
    const double againstWhite = 1.05 / (luminance + 0.05);
    return againstBlack >= againstWhite ? QColor(Qt::black) : QColor(Qt::white);
}

bool IsWeekend(const COleDateTime& time)
{
    // Qt counts Saturday as 6 and Sunday as 7, the only two values at or above Saturday.
    return DateOf(time).dayOfWeek() >= Qt::Saturday;
}

} // namespace

CPlannerWidget::CPlannerWidget(QWidget* parent) : QWidget(parent)
{
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnWidth(0, kTimeColumnWidth);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CPlannerWidget::Refresh);
}

void CPlannerWidget::resizeEvent(QResizeEvent*)
{
    m_list->setGeometry(rect());
}

void CPlannerWidget::SetPlanner(CPlannerCtrl* planner)
{
    // Every connection from the old planner to this widget is dropped, so it stops driving
    // refreshes.
    if (m_planner)
        disconnect(m_planner, nullptr, this, nullptr);
    m_planner = planner;
    if (planner) {
        connect(planner, &QAbstractItemModel::rowsInserted, this, &CPlannerWidget::ScheduleRefresh);
        connect(planner, &QAbstractItemModel::dataChanged, this, &CPlannerWidget::ScheduleRefresh);
        // A reset rebuilds at once, without waiting for the timer, and Refresh cancels any pending
        // run.
        connect(planner, &QAbstractItemModel::modelReset, this, &CPlannerWidget::Refresh);
        connect(planner, &CPlannerCtrl::dateChanged, this, &CPlannerWidget::ShowPlannerDate);
    }
    // The tree is rebuilt now, so a null planner leaves it empty.
    Refresh();
}

void CPlannerWidget::SetViewType(ViewType type)
{
    m_viewType = type;
    Refresh();
}

void CPlannerWidget::ScheduleRefresh()
{
    // A running timer is not restarted, so a steady stream of changes still refreshes about every
    // 200 ms and is never put off.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void CPlannerWidget::Refresh()
{
    // This rebuild covers any refresh the timer still had pending.
    m_refreshTimer.stop();
    m_list->clear();
    if (!m_planner)
        return;
    std::vector<const CAppointment*> shown;
    for (size_t i = 0; i < m_planner->GetAppointmentCount(); ++i) {
        const CAppointment* appointment = m_planner->GetAppointment(i);
        // The work week leaves out appointments that start on a Saturday or Sunday.
        if (m_viewType != WorkWeekView || !IsWeekend(appointment->start))
            shown.push_back(appointment);
    }
    // Appointments with equal starts keep the model's order.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const CAppointment* a, const CAppointment* b) { return a->start < b->start; });
    QTreeWidgetItem* group = nullptr;
    QList<QTreeWidgetItem*> groups;
    QList<QTreeWidgetItem*> captions;
    for (const CAppointment* appointment : shown) {
        const QString heading = GroupHeading(appointment->start, m_viewType);
        // A new group starts whenever the heading differs from the previous line's. After the
        // sort, each heading forms one run; its first appointment's date is stored for DateGroup.
        if (!group || group->text(0) != heading) {
            group = new QTreeWidgetItem({heading});
            group->setData(0, Qt::UserRole, DateOf(appointment->start));
            QFont bold = m_list->font();
            bold.setBold(true);
            group->setFont(0, bold);
            groups << group;
        }
        const QString time = TimeText(*appointment, m_viewType);
        auto* line = new QTreeWidgetItem(group, {time, appointment->description});
        // A description wider than the pane is elided: the tip shows it whole.
        const QString whole = appointment->start.Format(kDayFormat) + "  " + TimeText(*appointment, DayView) + "  "
                            + appointment->description;
        line->setToolTip(0, whole);
        line->setToolTip(1, whole);
        // A recovered entry: its time in the lost rows' red and a caption
        // line below it, as the item grid marks the row.
        if (appointment->lost) {
            const QColor red(GetRValue(kLostMarkColor), GetGValue(kLostMarkColor), GetBValue(kLostMarkColor));
            line->setForeground(0, red);
            auto* caption = new QTreeWidgetItem(line, {kLostMarkText});
            caption->setForeground(0, red);
            captions << caption;
        }
        if (appointment->backColor != kDefaultColor) {
            const COLORREF c = appointment->backColor;
            const QColor bar(GetRValue(c), GetGValue(c), GetBValue(c));
            line->setBackground(1, bar);
            line->setForeground(1, ReadableTextColour(bar));
        }
    }
    // Spanning takes effect only for items already in a tree, so it follows addTopLevelItems.
    m_list->addTopLevelItems(groups);
    for (QTreeWidgetItem* item : groups)
        item->setFirstColumnSpanned(true);
    for (QTreeWidgetItem* item : captions)
        item->setFirstColumnSpanned(true);
    // Everything is expanded so that every line and lost-mark caption is visible.
    m_list->expandAll();
    FitTimeColumn(groups);
    ShowPlannerDate();
}

QTreeWidgetItem* CPlannerWidget::DateGroup() const
{
    if (!m_planner || !m_planner->GetDate().isValid())
        return nullptr;
    const QDate date = m_planner->GetDate();
    const QString heading = GroupHeading(COleDateTime(date.year(), date.month(), date.day(), 0, 0, 0), m_viewType);
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = m_list->topLevelItem(i);
        // The match is the group with the date's heading, or else the first group whose first
        // appointment is on or after the date. A day with no appointments therefore lands on the
        // next day that has some.
        if (group->text(0) == heading || group->data(0, Qt::UserRole).toDate() >= date)
            return group;
    }
    return nullptr;
}

void CPlannerWidget::ShowPlannerDate()
{
    // A pending refresh is run first, so the search covers the model as it is now.
    if (m_refreshTimer.isActive())
        Refresh();
    QTreeWidgetItem* group = DateGroup();
    if (!group)
        return;
    m_list->setCurrentItem(group);
    m_list->scrollToItem(group, QAbstractItemView::PositionAtTop);
}

// The time column is as wide as its longest text, so no time is cut.
void CPlannerWidget::FitTimeColumn(const QList<QTreeWidgetItem*>& groups)
{
    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (const QTreeWidgetItem* group : groups)
        for (int i = 0; i < group->childCount(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(group->child(i)->text(0)));
    // The lines sit one level in, below their group's heading.
    m_list->setColumnWidth(0, std::max(kTimeColumnWidth, widest + m_list->indentation() + kTimeColumnPadding));
}
