/*
 * Lays out five labelled checkboxes, the third inside a scan-mode group box, and moves their
 * states between the byte array m_bCheck, the boxes and the profile. A caller fills m_bCheck and
 * calls InitFromBytes to set the boxes. OK writes every box back into m_bCheck and into the
 * profile; Cancel writes nothing.
 */
#include "ui/AdvancedSettingsDlg.h"

#include "platform/Settings.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

struct Box { int id; const char* text; };
// The order fixes the index: entry n drives m_wndCheck[n], m_bCheck[n] and the profile section
// numbered n + 1.
constexpr Box kBoxes[CAdvancedSettingsDlg::kCount] = {
    {1052, "Ask for EDB database version"},
    {1085, "Show all type of items in folder"},
    {1084, "Show all messages in folder without checking the content existence"},
    {1086, "Consider all Pages of database as badly corrupted"},
    {1087, "Get \"From\" field from message table"},
};
constexpr int kInsideGroup = 2;  // the third box sits in the scan-mode group

} // namespace

CAdvancedSettingsDlg::CAdvancedSettingsDlg(CProfileSettings& profile, QWidget* parent)
    : QDialog(parent), m_profile(profile)
{
    setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Advance Scan  mode setting");
    auto* groupLayout = new QVBoxLayout(group);
    for (int n = 0; n < kCount; ++n) {
        m_wndCheck[n] = new QCheckBox(kBoxes[n].text);
        m_wndCheck[n]->setObjectName(QString::number(kBoxes[n].id));
        // The group is added to the outer layout when its one box comes up, so it sits between the
        // second and fourth boxes.
        if (n == kInsideGroup) {
            groupLayout->addWidget(m_wndCheck[n]);
            layout->addWidget(group);
        } else {
            layout->addWidget(m_wndCheck[n]);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    KeepTitleWhole(*this);
}

void CAdvancedSettingsDlg::InitFromBytes()
{
    for (int n = 0; n < kCount; ++n)
        m_wndCheck[n]->setChecked(m_bCheck[n] != 0);
}

void CAdvancedSettingsDlg::accept()
{
    for (int n = 0; n < kCount; ++n) {
        m_bCheck[n] = m_wndCheck[n]->isChecked() ? 1 : 0;
        // Each box gets its own section: for n = 0 the value goes to section
        // CPellurnAdvanceSettingDlg1, key Check1; for n = 4, to CPellurnAdvanceSettingDlg5, key
        // Check5.
        m_profile.WriteProfileInt(QString("CPellurnAdvanceSettingDlg%1").arg(n + 1), QString("Check%1").arg(n + 1),
                                  m_bCheck[n]);
    }
    QDialog::accept();
}
