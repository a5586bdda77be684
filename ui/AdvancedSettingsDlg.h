#pragma once
// "Settings": five check boxes kept in the profile. The owner fills the bytes
// before running it and reads the profile again after OK.
#include <QDialog>

class CProfileSettings;
class QCheckBox;

class CAdvancedSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    CAdvancedSettingsDlg(CProfileSettings& profile, QWidget* parent = nullptr);

    static constexpr int kCount = 5;
    uint8_t m_bCheck[kCount] = {};
    QCheckBox* m_wndCheck[kCount] = {};  // 1052, 1085, 1084, 1086, 1087

    // Sets the boxes from the bytes; the frame calls it before showing.
    void InitFromBytes();
    void accept() override;

private:
    CProfileSettings& m_profile;
};
