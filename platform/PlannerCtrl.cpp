/*
 * Holds appointments as a flat Qt list model whose rows follow the order they were added, exposes
 * their fields through roles, and keeps the shown date apart from them, announcing it through
 * dateChanged.
 */
#include "platform/PlannerCtrl.h"

CPlannerCtrl::CPlannerCtrl(QObject* parent) : QAbstractListModel(parent)
{
}

void CPlannerCtrl::AddAppointment(CAppointment appointment)
{
    const int row = int(m_appointments.size());
    // The insert is announced at the current end before push_back, so attached views see the new
    // row in its place.
    beginInsertRows({}, row, row);
    m_appointments.push_back(std::move(appointment));
    endInsertRows();
}

void CPlannerCtrl::RemoveAllAppointments()
{
    beginResetModel();
    m_appointments.clear();
    endResetModel();
}

const CAppointment* CPlannerCtrl::GetAppointment(size_t index) const
{
    return index < m_appointments.size() ? &m_appointments[index] : nullptr;
}

int CPlannerCtrl::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_appointments.size());
}

QVariant CPlannerCtrl::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past the end gives an empty QVariant for every role.
    const CAppointment* a = index.isValid() ? GetAppointment(size_t(index.row())) : nullptr;
    if (!a)
        return {};
    switch (role) {
    case Qt::DisplayRole: return a->description;
    case StartRole: return qlonglong(a->start.SecondsSinceZeroDate());
    case EndRole: return qlonglong(a->end.SecondsSinceZeroDate());
    case AllDayRole: return a->allDay;
    case BackColorRole: return uint(a->backColor);
    case LostRole: return a->lost;
    default: return {};
    }
}

void CPlannerCtrl::SetDate(const QDate& date, bool redraw)
{
    if (!date.isValid())
        return;
    // The date is stored even without redraw; only the signal depends on the flag.
    m_date = date;
    if (redraw)
        Q_EMIT dateChanged(date);
}
