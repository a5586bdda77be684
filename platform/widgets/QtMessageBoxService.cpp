#include "platform/widgets/QtMessageBoxService.h"

#include <QApplication>
#include <QMessageBox>

int CQtMessageBoxService::Show(const QString& text, const QString& caption, unsigned type)
{
    const bool yesNo = (type == MB_YESNO);
    QMessageBox box(yesNo ? QMessageBox::Question : QMessageBox::Information, caption, text,
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    if (!yesNo)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}
