#pragma once
// Picks one date range for the date filter: the first day from 00:00:00, the
// second to 23:59:59. The dates are what the filter keeps; the texts are
// only shown.
#include "platform/OleDateTime.h"

#include <QDate>
#include <QDialog>

class QDateEdit;

class CDateRangeDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CDateRangeDlg(QWidget* parent = nullptr);

    int DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }
    void OnOK();
    QString GetFirstText() const { return m_strFirst; }
    QString GetSecondText() const { return m_strSecond; }

    // The texts a range's days are shown with (a four-digit year, so no
    // two ranges of different centuries look alike).
    static QString FirstText(const QDate& day);
    static QString SecondText(const QDate& day);

    COleDateTime m_dtFirst;
    COleDateTime m_dtSecond;
    QString m_strFirst;
    QString m_strSecond;
    QDateEdit* m_first = nullptr;   // 1104
    QDateEdit* m_second = nullptr;  // 1106
};

// The start (00:00:00) and end (23:59:59) of a day.
COleDateTime DayStart(const QDate& day);
COleDateTime DayEnd(const QDate& day);
