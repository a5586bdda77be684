#pragma once
// "Advance Settings": one choice, asked afresh each time and kept nowhere.
#include <QDialog>

class QCheckBox;

class CAdvanceScanDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAdvanceScanDlg(QWidget* parent = nullptr);

    QCheckBox* m_wndCheck = nullptr;  // 1052
    uint8_t m_bAdvanceScan = 0;

    void accept() override;
};
