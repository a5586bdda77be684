#pragma once
// Before Find or a report opens: which of the files still queued for parsing
// to parse first, so that they can be searched too.
#include <QDialog>
#include <QStringList>

class QTreeWidget;

inline constexpr char kUnparsedFilesCaption[] = "Un parsed files";
inline constexpr char kUnparsedFilesText[] =
    "Some of the files are not parsed , please select files from following to include in find.";
inline constexpr char kSelectFileFromListText[] = "PLease select file from list.";

class CUnparsedFilesDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CUnparsedFilesDlg(QWidget* parent = nullptr);

    // Fills the list from the caller's paths (m_pPaths); the newest row goes
    // on top, so the paths show in reverse order.
    void OnInitDialog();
    int DoModal();
    QTreeWidget* GetList() const { return m_wndList; }

    // The caller's queued paths, set before the dialog runs.
    const QStringList* m_pPaths = nullptr;
    // The checked paths, top row first; read after OK.
    QStringList m_result;

public slots:
    void OnOK();

private:
    QTreeWidget* m_wndList = nullptr;
    bool m_bInitialised = false;
};
