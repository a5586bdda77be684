#pragma once
// The saving wizard: the output type, filter, PST split, destination, IMAP
// settings and MBOX pages in one sheet, in the order their routes rely on.
// The object lives until the run ends: the run tests items against the
// filter page's records, and the IMAP page holds the login.
#include "store/SaveOptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CDlgImapSettings;
class CDlgSaving1;
class CDlgSaving2;
class CDlgSaving2_1;
class CDlgSaving3;
class CDlgSavingInMBOX;
class CDravoPropSheet;
class CSaveFilters;
class QWidget;

class CSavingWizard
{
public:
    // preselect: the output row to choose when the wizard opens (MSG 4,
    // EML 5, TXT 6, RTF 7, HTML 8, MHTML 9, PDF 10); 0 none.
    explicit CSavingWizard(QWidget* parent = nullptr, int preselect = 0);
    ~CSavingWizard();
    CSavingWizard(const CSavingWizard&) = delete;
    CSavingWizard& operator=(const CSavingWizard&) = delete;

    // Runs the sheet modally; true when Finish was pressed, and then the
    // choices below are filled.
    bool DoModal();

    // The SaveType chosen (1 PST ... 12 PDF).
    int m_nSaveType = 0;
    // The destination folder (ending with "/"), or for the store-folder
    // target the chosen folder's name.
    QString m_strSaveFolder;
    bool m_bExcludeDeleted = false;
    bool m_bNoTopFolder = true;
    // The store folder chosen for the store-folder target.
    uint32_t m_nOeFolder = 0;
    // The mail client named on the MBOX page (the writer takes nothing from it).
    QString m_strMboxClient;
    // The run's options as the wizard gives them; the sub-folder per folder,
    // the MBOX file and the IMAP client are the run's.
    CSaveOptions m_saveOptions;
    // The format code of the SaveType (TXT 0, RTF 1, MSG 3, DOC 4, HTML 5,
    // MHTML 10, EML 1024, PDF 2001; -1 for the others).
    int m_nConvertCode = -1;

    // The filter page's records; null before Finish.
    const CSaveFilters* GetSaveFilters() const;
    // The IMAP page, whose members hold the login that passed its test.
    CDlgImapSettings* GetImapPage() const { return m_imap; }
    CDravoPropSheet& Sheet() const { return *m_sheet; }

    // Tests and picture programs drive the sheet instead of the modal loop:
    // the driver returns what DoModal would (ID_WIZFINISH for Finish). An
    // empty one restores the modal loop. Returns the one it replaced.
    using Driver = std::function<int(CSavingWizard& wizard)>;
    static Driver SetDriver(Driver driver);

private:
    void TakeChoices();

    std::unique_ptr<CDravoPropSheet> m_sheet;
    CDlgSaving1* m_outputType = nullptr;
    CDlgSaving2* m_filters = nullptr;
    CDlgSaving2_1* m_pstSplit = nullptr;
    CDlgSaving3* m_destination = nullptr;
    CDlgImapSettings* m_imap = nullptr;
    CDlgSavingInMBOX* m_mbox = nullptr;
    bool m_bFinished = false;
};
