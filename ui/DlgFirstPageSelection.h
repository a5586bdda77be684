#pragma once
// The Select File wizard's Information page: what the program does, and the
// scan mode of the open.
#include "ui/DravoPropSheet.h"
#include "ui/ScanMode.h"

class QRadioButton;

class CDlgFirstPageSelection : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDlgFirstPageSelection(QWidget* parent = nullptr);

    int GetScanMode() const { return m_nScanMode; }

    void OnSetActive() override;
    bool validatePage() override;

private:
    void BuildControls();
    bool OnWizardFinish();
    void OnMoreInformation();

    // The mode choices stay hidden: every open starts as a quick scan.
    QRadioButton* m_quickRadio = nullptr;
    QRadioButton* m_rawRadio = nullptr;
    QRadioButton* m_advanceRadio = nullptr;
    int m_nScanMode = SCAN_QUICK;
};
