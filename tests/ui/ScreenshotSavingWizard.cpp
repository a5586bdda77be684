// ui_screenshot_saving_wizard OUTDIR: the saving wizard's output type page
// with "EML file" preselected, its filter page on the date tab with two
// ranges, the MBOX page with a client and a folder chosen, and the EML
// destination page with a folder chosen, saved as
// OUTDIR/quorlin-output-type.png, quorlin-filters.png, quorlin-mbox.png and
// quorlin-destination.png (scripts/screenshot.sh runs it under Xvfb).
#include "export/SaveFilter.h"
#include "platform/InstanceLock.h"
#include "ui/BrowseSaveFolder.h"
#include "ui/DlgSaving1.h"
#include "ui/DlgSaving2.h"
#include "ui/DlgSavingInMBOX.h"
#include "ui/DravoPropSheet.h"
#include "ui/FilterPages.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/SavingWizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>

namespace {

bool Grab(QWidget& window, const QString& path)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    return window.grab().save(path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    CInstanceLock lock(QStringLiteral("Global\\{saving wizard screenshot}"));
    CMarrowbyApp theApp(lock);
    SetSaveFolderChooser([](QWidget*, const QString&) { return QStringLiteral("/home/user/Mail export"); });

    CSavingWizard wizard(nullptr, 5);
    CDravoPropSheet& sheet = wizard.Sheet();
    sheet.show();
    bool saved = Grab(sheet, out + QStringLiteral("quorlin-output-type.png"));

    // "MBOX file", then the filter page with date ranges.
    auto* grid = qobject_cast<CDlgSaving1*>(sheet.page(0))->Grid();
    grid->setCurrentItem(grid->findItems(QStringLiteral("MBOX file"), Qt::MatchExactly).first());
    sheet.next();
    auto* filters = qobject_cast<CDlgSaving2*>(sheet.page(1));
    auto* dates = static_cast<CDateFilterPage*>(filters->Tab(kFilterDate));
    dates->Mode()->setCurrentIndex(1);
    dates->AddRange(QDate(2001, 1, 1), QDate(2001, 6, 30));
    dates->AddRange(QDate(2002, 3, 15), QDate(2002, 3, 15));
    filters->Tabs()->setCurrentIndex(kFilterDate);
    saved = Grab(sheet, out + QStringLiteral("quorlin-filters.png")) && saved;

    sheet.next();
    auto* mbox = qobject_cast<CDlgSavingInMBOX*>(sheet.currentPage());
    if (!mbox)
        return 1;
    mbox->Grid()->setCurrentItem(mbox->Grid()->findItems(QStringLiteral("Thunderbird"), Qt::MatchExactly).first());
    mbox->findChild<QAbstractButton*>(QStringLiteral("1035"))->click();
    saved = Grab(sheet, out + QStringLiteral("quorlin-mbox.png")) && saved;

    sheet.restart();
    grid->setCurrentItem(grid->findItems(QStringLiteral("EML file"), Qt::MatchExactly).first());
    sheet.next();
    sheet.next();
    QWidget* destination = sheet.currentPage();
    if (sheet.currentId() != CDlgSaving2::kDestinationPage || !destination)
        return 1;
    destination->findChild<QAbstractButton*>(QStringLiteral("1034"))->click();
    saved = Grab(sheet, out + QStringLiteral("quorlin-destination.png")) && saved;
    return saved ? 0 : 1;
}
