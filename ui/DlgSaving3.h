#pragma once
// The saving wizard's last page for every file target and the store-folder
// target: the destination folder (or store folder) and whether deleted
// items are left out.
#include "ui/DravoPropSheet.h"

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgSaving3 : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDlgSaving3(QWidget* parent = nullptr);

    void OnSetActive() override;
    bool validatePage() override;
    // Back empties the destination; the save folder keeps its value.
    void cleanupPage() override;
    bool OnWizardFinish();
    void OnBrowse();

    // The destination at Finish: a folder, or for the store-folder target its name.
    QString m_strDestination;
    uint32_t m_nOeFolder = 0;
    bool m_bExcludeDeleted = false;
    // The saved hierarchy starts below the top of the store; its box is hidden and always on.
    bool m_bNoTopFolder = true;

private:
    void OnInitDialog();

    QLabel* m_heading = nullptr;
    QLabel* m_help = nullptr;
    QLineEdit* m_destination = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_excludeDeleted = nullptr;
    QCheckBox* m_noTopFolder = nullptr;
};
