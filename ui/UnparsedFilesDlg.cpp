/*
 * Shows the caller's queued paths as rows with check boxes and, on OK, collects the checked ones
 * into m_result. DoModal fills the list once through OnInitDialog and then runs the dialog, so
 * m_pPaths must be set before it. Cancel closes without touching m_result.
 */
#include "ui/UnparsedFilesDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kListId = 1046;
constexpr int kPathColumnWidth = 500;

} // namespace

CUnparsedFilesDlg::CUnparsedFilesDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kUnparsedFilesCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(kUnparsedFilesText, this));
    m_wndList = new QTreeWidget(this);
    // The list's numeric id is kept as its object name, in text form.
    m_wndList->setObjectName(QString::number(kListId));
    m_wndList->setRootIsDecorated(false);
    m_wndList->setHeaderLabels({"File Path"});
    m_wndList->header()->resizeSection(0, kPathColumnWidth);
    m_wndList->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_wndList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CUnparsedFilesDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 300);
    KeepTitleWhole(*this);
}

void CUnparsedFilesDlg::OnInitDialog()
{
    // Guards against a second DoModal adding every path again.
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    if (!m_pPaths)
        return;
    for (const QString& path : *m_pPaths) {
        auto* row = new QTreeWidgetItem({path});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        m_wndList->insertTopLevelItem(0, row);
    }
}

int CUnparsedFilesDlg::DoModal()
{
    OnInitDialog();
    // Maps the dialog's result onto IDOK or IDCANCEL for the caller.
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CUnparsedFilesDlg::OnOK()
{
    // Cleared so each OK builds the selection anew rather than adding to an earlier one.
    m_result.clear();
    for (int i = 0; i < m_wndList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_wndList->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            m_result.append(row->text(0));
    }
    // Returning without accept keeps the dialog open until a file is checked.
    if (m_result.isEmpty()) {
        AfxMessageBox(kSelectFileFromListText);
        return;
    }
    accept();
}
