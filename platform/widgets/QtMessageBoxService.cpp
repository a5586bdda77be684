#include "platform/widgets/QtMessageBoxService.h"

#include "platform/widgets/TitleBarWidth.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

int CQtMessageBoxService::Show(const QString& text, const QString& caption, unsigned type)
{
    const bool yesNo = (type == MB_YESNO);
    QMessageBox box(yesNo ? QMessageBox::Question : QMessageBox::Information, caption, text,
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // The box sizes itself to its text; a short text ("Invalid file") left
    // the title bar too narrow for the program's name. A row of the title's
    // width under the box's own widens it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QMargins margins = grid->contentsMargins();
        const int room = TitleBarWidth(caption) - margins.left() - margins.right();
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    const int answer = box.exec();
    if (!yesNo)
        return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}
