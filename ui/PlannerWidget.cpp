#include "ui/PlannerWidget.h"

#include "platform/ColorRef.h"
#include "platform/PlannerCtrl.h"

#include <QDate>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

namespace {

constexpr int kRefreshDelayMs = 200;
constexpr int kTimeColumnWidth = 110;
constexpr char kDayFormat[] = "%a %m/%d/%Y";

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
    default: return "Week of " + DayText(date.addDays(1 - date.dayOfWeek()));
    }
}

QString TimeText(const CAppointment& appointment)
{
    if (appointment.allDay)
        return "All day";
    QString text = appointment.start.Format("%H:%M") + " - " + appointment.end.Format("%H:%M");
    if (DateOf(appointment.end) != DateOf(appointment.start))
        text += " (" + appointment.end.Format("%m/%d") + ")";
    return text;
}

bool IsWeekend(const COleDateTime& time)
{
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
    if (m_planner)
        disconnect(m_planner, nullptr, this, nullptr);
    m_planner = planner;
    if (planner) {
        connect(planner, &QAbstractItemModel::rowsInserted, this, &CPlannerWidget::ScheduleRefresh);
        connect(planner, &QAbstractItemModel::dataChanged, this, &CPlannerWidget::ScheduleRefresh);
        connect(planner, &QAbstractItemModel::modelReset, this, &CPlannerWidget::Refresh);
    }
    Refresh();
}

void CPlannerWidget::SetViewType(ViewType type)
{
    m_viewType = type;
    Refresh();
}

void CPlannerWidget::ScheduleRefresh()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void CPlannerWidget::Refresh()
{
    m_refreshTimer.stop();
    m_list->clear();
    if (!m_planner)
        return;
    std::vector<const CAppointment*> shown;
    for (size_t i = 0; i < m_planner->GetAppointmentCount(); ++i) {
        const CAppointment* appointment = m_planner->GetAppointment(i);
        if (m_viewType != WorkWeekView || !IsWeekend(appointment->start))
            shown.push_back(appointment);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const CAppointment* a, const CAppointment* b) { return a->start < b->start; });
    QTreeWidgetItem* group = nullptr;
    QList<QTreeWidgetItem*> groups;
    for (const CAppointment* appointment : shown) {
        const QString heading = GroupHeading(appointment->start, m_viewType);
        if (!group || group->text(0) != heading) {
            group = new QTreeWidgetItem({heading});
            QFont bold = m_list->font();
            bold.setBold(true);
            group->setFont(0, bold);
            groups << group;
        }
        auto* line = new QTreeWidgetItem(group, {TimeText(*appointment), appointment->description});
        if (appointment->backColor != kDefaultColor) {
            const COLORREF c = appointment->backColor;
            line->setBackground(1, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    }
    m_list->addTopLevelItems(groups);
    for (QTreeWidgetItem* item : groups)
        item->setFirstColumnSpanned(true);
    m_list->expandAll();
}
