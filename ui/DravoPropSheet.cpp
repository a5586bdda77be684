/*
 * Implements the wizard sheet and its page base class. The sheet maps the result of exec onto two
 * codes, lets chosen pages end the wizard by answering -1 from nextId, and forwards each page
 * change to the new page's OnSetActive. The page helpers give the saving pages their ground
 * colour, bold fonts, read-only path look and OK message boxes.
 */
#include "ui/DravoPropSheet.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/CenterWindow.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QPalette>

CDravoPropSheet::CDravoPropSheet(const QString& caption, QWidget* parent, int startPage)
    : QWizard(parent)
    , m_nStartPage(startPage)
{
    setWindowTitle(caption);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    CenterWindow(this);
    connect(this, &QWizard::currentIdChanged, this, &CDravoPropSheet::OnPageChanged);
    // Each page names itself in the title.
    KeepTitleWhole(*this);
}

int CDravoPropSheet::AddPage(QWizardPage* page)
{
    const int id = addPage(page);
    // The start page is matched by id as pages arrive. For example, startPage 2 with three pages
    // added starts on the third page; if no page gets that id, QWizard's default start remains.
    if (id == m_nStartPage)
        setStartId(id);
    return id;
}

int CDravoPropSheet::DoModal()
{
    // Only Accepted maps to ID_WIZFINISH; rejecting or closing the sheet gives IDCANCEL.
    return exec() == QDialog::Accepted ? ID_WIZFINISH : IDCANCEL;
}

int CDravoPropSheet::nextId() const
{
    // Answering -1 tells QWizard there is no next page, so it shows Finish instead of Next.
    if (m_lastPages.contains(currentId()))
        return -1;
    return QWizard::nextId();
}

void CDravoPropSheet::OnPageChanged(int id)
{
    // Pages that are not CSheetPage fail the cast and get no call.
    if (auto* page = qobject_cast<CSheetPage*>(this->page(id)))
        page->OnSetActive();
}

CDravoPropSheet* CSheetPage::Sheet() const
{
    return qobject_cast<CDravoPropSheet*>(wizard());
}

void CSheetPage::ShowMessage(const QString& text) const
{
    AfxMessageBox(text, MB_OK);
}

void CSheetPage::UseSavingPageBrush()
{
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(213, 228, 242));
    ground.setColor(QPalette::WindowText, Qt::black);
    setPalette(ground);
    setAutoFillBackground(true);
}

void CSheetPage::UseReadOnlyLook(QLineEdit* edit)
{
    edit->setReadOnly(true);
    // A white ground says "type here", and typing then does nothing: the
    // ground of a disabled field instead (the window's colour where the
    // style gives both the same), while the text keeps the colour it has.
    const QPalette standard = QApplication::palette(edit);
    QColor ground = standard.color(QPalette::Disabled, QPalette::Base);
    // Where the style draws disabled and active fields on the same ground (both white, for
    // example), the window colour is used so the field still looks non-editable.
    if (ground == standard.color(QPalette::Active, QPalette::Base))
        ground = standard.color(QPalette::Active, QPalette::Window);
    QPalette look = edit->palette();
    // Only the Active and Inactive grounds change; the Disabled group and all text colours stay as
    // the style has them.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        look.setColor(group, QPalette::Base, ground);
    edit->setPalette(look);
}

void CSheetPage::UseBoldFont(QWidget* widget)
{
    QFont bold = widget->font();
    bold.setBold(true);
    widget->setFont(bold);
}
