/*
 * Asks for two days with calendar pickers that use the system short date format, forced to a
 * four-digit year. OK turns them into the first day's 00:00:00 and the second day's 23:59:59. It
 * accepts only when the first is earlier, and then stores both times and their display texts.
 */
#include "ui/DateRangeDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTime>

namespace {

constexpr char kCaption[] = "Select Date Range";
constexpr char kOrderText[] = "First date should come before second date.";

// A two-digit year becomes four digits unless the format already has them: "M/d/yy" becomes
// "M/d/yyyy".
QString FourDigitYearFormat()
{
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QDateEdit* Picker(const char* id, QWidget* parent)
{
    auto* picker = new QDateEdit(QDate::currentDate(), parent);
    picker->setObjectName(QString::fromLatin1(id));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(FourDigitYearFormat());
    return picker;
}

} // namespace

COleDateTime DayStart(const QDate& day)
{
    return COleDateTime(day.year(), day.month(), day.day(), 0, 0, 0);
}

COleDateTime DayEnd(const QDate& day)
{
    return COleDateTime(day.year(), day.month(), day.day(), 23, 59, 59);
}

CDateRangeDlg::CDateRangeDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    m_first = Picker("1104", this);
    m_second = Picker("1106", this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("First Date"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Second Date"), this), 0, 1);
    layout->addWidget(m_first, 1, 0);
    layout->addWidget(m_second, 1, 1);
    layout->addWidget(ok, 2, 0, 1, 2, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &CDateRangeDlg::OnOK);
    KeepTitleWhole(*this);
}

QString CDateRangeDlg::FirstText(const QDate& day)
{
    return QLocale::system().toString(day, FourDigitYearFormat());
}

QString CDateRangeDlg::SecondText(const QDate& day)
{
    // A short time format without seconds gets ":ss" after the minutes, so the end shows its last
    // second: "h:mm AP" becomes "h:mm:ss AP", giving "11:59:59 PM".
    QString timeFormat = QLocale::system().timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1String("ss")))
        timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return FirstText(day) + QLatin1Char(' ') + QLocale::system().toString(QTime(23, 59, 59), timeFormat);
}

void CDateRangeDlg::OnOK()
{
    const QDate firstDay = m_first->date();
    const QDate secondDay = m_second->date();
    const COleDateTime first = DayStart(firstDay);
    const COleDateTime second = DayEnd(secondDay);
    // Since the second day runs to its last second, the same day picked twice passes, because
    // 00:00:00 is before 23:59:59. Only a second day earlier than the first fails, and the dialog
    // then stays open with nothing stored.
    if (!(first < second)) {
        AfxMessageBox(QString::fromLatin1(kOrderText));
        return;
    }
    m_dtFirst = first;
    m_dtSecond = second;
    m_strFirst = FirstText(firstDay);
    m_strSecond = SecondText(secondDay);
    accept();
}
