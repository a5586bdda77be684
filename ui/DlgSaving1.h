#pragma once
// The saving wizard's first page: what the folders and items are saved as,
// one of ten file targets or one of eleven mail services reached over IMAP.
// Next writes the choice into the application object, where the later pages
// read it.
#include "ui/DravoPropSheet.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgSaving1 : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDlgSaving1(QWidget* parent = nullptr);

    void OnSetActive() override;
    bool validatePage() override;
    bool OnWizardNext();
    // Selects the row m_nPreselect names; posted once when the page is made.
    void OnPreselectRow();

    // The grid's caption rows ("Single File", "Email Servers"...) head their
    // groups and are no save type.
    static bool IsCaptionRow(const QTreeWidgetItem* row);
    QTreeWidget* Grid() const { return m_grid; }

    // 1 to 21 selects a row when the page opens; 0 none.
    int m_nPreselect = 0;
    int m_nSaveType = 0;
    bool m_bSaveToPst = false;

private:
    void OnInitDialog();

    QLabel* m_heading = nullptr;
    QTreeWidget* m_grid = nullptr;
};
