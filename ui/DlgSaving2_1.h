#pragma once
// The saving wizard's page for one PST file: after what size the output is
// split into a new file, and a prefix for the store name Outlook shows.
#include "ui/DravoPropSheet.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CDlgSaving2_1 : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDlgSaving2_1(QWidget* parent = nullptr);

    void OnSetActive() override;
    bool validatePage() override;
    bool OnWizardNext();
    void OnPrefixCheck();

    // The split code: 0 never; 1 to 8 after 1, 1.5, 2, 2.5, 3, 3.5, 4 and 5 GB.
    int m_nSplitOption = 0;
    // Empty while the prefix box is off.
    QString m_strPrefix;

private:
    void OnInitDialog();

    QLabel* m_heading = nullptr;
    QComboBox* m_split = nullptr;
    QCheckBox* m_prefixCheck = nullptr;
    QLineEdit* m_prefix = nullptr;
};
