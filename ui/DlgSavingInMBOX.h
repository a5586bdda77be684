#pragma once
// The saving wizard's last page for one MBOX file: the mail client that
// will read it, the destination folder and whether deleted items are left
// out. The writer takes nothing from the client; it is asked for as a check
// that the user knows where the file goes.
#include "ui/DravoPropSheet.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CDlgSavingInMBOX : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDlgSavingInMBOX(QWidget* parent = nullptr);

    void OnSetActive() override;
    bool validatePage() override;
    bool OnWizardFinish();
    void OnBrowse();
    void AddClientRow(const QString& client, const QString& versions);
    QTreeWidget* Grid() const { return m_grid; }

    QString m_strClient;
    QString m_strDestination;
    bool m_bExcludeDeleted = false;

private:
    void OnInitDialog();

    QTreeWidget* m_grid = nullptr;
    QLineEdit* m_destination = nullptr;
    QCheckBox* m_excludeDeleted = nullptr;
};
