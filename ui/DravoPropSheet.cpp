#include "ui/DravoPropSheet.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

void ShowOkBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

CDravoPropSheet::CDravoPropSheet(const QString& caption, QWidget* parent, int startPage)
    : QWizard(parent)
    , m_nStartPage(startPage)
    , m_showMessage(ShowOkBox)
{
    setWindowTitle(caption);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    connect(this, &QWizard::currentIdChanged, this, &CDravoPropSheet::OnPageChanged);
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
    return exec() == QDialog::Accepted ? ID_WIZFINISH : ID_CANCEL;
}

void CDravoPropSheet::ShowMessage(const QString& text)
{
    m_showMessage(this, text);
}

void CDravoPropSheet::SetMessageFunction(MessageFunction showMessage)
{
    m_showMessage = showMessage ? std::move(showMessage) : MessageFunction(ShowOkBox);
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
    if (CDravoPropSheet* sheet = Sheet())
        sheet->ShowMessage(text);
}
