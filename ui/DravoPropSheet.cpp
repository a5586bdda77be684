#include "ui/DravoPropSheet.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/CenterWindow.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QColor>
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
    if (id == m_nStartPage)
        setStartId(id);
    return id;
}

int CDravoPropSheet::DoModal()
{
    return exec() == QDialog::Accepted ? ID_WIZFINISH : IDCANCEL;
}

int CDravoPropSheet::nextId() const
{
    if (m_lastPages.contains(currentId()))
        return -1;
    return QWizard::nextId();
}

void CDravoPropSheet::OnPageChanged(int id)
{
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

void CSheetPage::UseBoldFont(QWidget* widget)
{
    QFont bold = widget->font();
    bold.setBold(true);
    widget->setFont(bold);
}
