/*
 * Shows a dialog with one checkbox. Only when it is accepted does it copy the box's state into
 * m_bAdvanceScan, as 1 or 0; Cancel leaves the field as it was.
 */
#include "ui/AdvanceScanDlg.h"

#include "platform/widgets/TitleBarWidth.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

CAdvanceScanDlg::CAdvanceScanDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Advance Settings");
    auto* layout = new QVBoxLayout(this);
    m_wndCheck = new QCheckBox("Enable Advance Scan");
    m_wndCheck->setObjectName("1052");
    layout->addWidget(m_wndCheck);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    KeepTitleWhole(*this);
}

void CAdvanceScanDlg::accept()
{
    // Stored as a byte so callers read 1 or 0 after the dialog closes instead of querying the
    // widget.
    m_bAdvanceScan = m_wndCheck->isChecked() ? 1 : 0;
    QDialog::accept();
}
