#pragma once
// The saving wizard's filter page: six optional filters, one tab each. Next
// validates every tab, records whether the target is one store file and
// routes the wizard by the chosen save type.
#include "ui/DravoPropSheet.h"

#include "export/SaveFilter.h"

class CDateFilterPage;
class CFilterTabPage;
class CItemTypeFilterPage;
class CTextFilterPage;
class QLabel;
class QTabWidget;

class CDlgSaving2 : public CSheetPage
{
    Q_OBJECT
public:
    // The pages the filter page leads to, by their place in the sheet.
    static constexpr int kPstSplitPage = 2;
    static constexpr int kDestinationPage = 3;
    static constexpr int kImapPage = 4;
    static constexpr int kMboxPage = 5;

    explicit CDlgSaving2(QWidget* parent = nullptr);

    void OnSetActive() override;
    bool validatePage() override;
    int nextId() const override;
    bool OnWizardNext();

    // The tabs' records as they stood at the last successful Next.
    const CSaveFilters& GetSaveFilters() const { return m_saveFilters; }
    QTabWidget* Tabs() const { return m_tabs; }
    CFilterTabPage* Tab(int index) const { return m_tabPages[index]; }

    bool m_bSaveToStoreFile = false;

private:
    void OnInitDialog();

    QLabel* m_heading = nullptr;
    QTabWidget* m_tabs = nullptr;
    CSaveFilters m_saveFilters;
    CFilterTabPage* m_tabPages[kFilterTabCount] = {};
};
