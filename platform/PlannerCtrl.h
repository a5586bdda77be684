#pragma once
// The calendar planner the engine hands appointments to, held as a list
// model in the order they were added; the planner owns them once added.
#include "platform/ColorRef.h"
#include "platform/OleDateTime.h"

#include <QAbstractListModel>
#include <QDate>
#include <vector>

struct CAppointment
{
    COleDateTime start;
    COleDateTime end;
    QString description;
    COLORREF backColor = kDefaultColor;
    bool allDay = false;
    bool lost = false;  // raw-recovered: shown with the lost rows' mark
};

class CPlannerCtrl : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { StartRole = Qt::UserRole + 100, EndRole, AllDayRole, BackColorRole, LostRole };

    explicit CPlannerCtrl(QObject* parent = nullptr);

    // The day the planner shows; the item list's planner widget follows it.
    // With redraw the change is announced at once.
    void SetDate(const QDate& date, bool redraw);
    QDate GetDate() const { return m_date; }

    void AddAppointment(CAppointment appointment);
    void RemoveAllAppointments();
    size_t GetAppointmentCount() const { return m_appointments.size(); }
    // Null past the end.
    const CAppointment* GetAppointment(size_t index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // StartRole and EndRole give the seconds since the zero date (qlonglong).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void dateChanged(const QDate& date);

private:
    std::vector<CAppointment> m_appointments;
    QDate m_date;
};
