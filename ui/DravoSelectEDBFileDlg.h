#pragma once
// The Select File wizard's file page: one source file or a list of several,
// and the temp path under which the open's work folder is made.
#include "ui/DravoPropSheet.h"

#include <QString>
#include <QStringList>

#include <functional>

class CBrowsePathEdit;
class CHistoryCombo;
class QFileDialog;
class QPushButton;
class QRadioButton;
class QTableWidget;

class CDravoSelectEDBFileDlg : public CSheetPage
{
    Q_OBJECT
public:
    explicit CDravoSelectEDBFileDlg(QWidget* parent = nullptr);

    // The source and STM paths of the last single-file open: reopening them
    // passes the readability test, since the program holds them open itself.
    void SetOpenPaths(const QString& sourcePath, const QString& stmPath);

    QString GetSourcePath() const { return m_strSourcePath; }
    QString GetStmPath() const { return m_strStmPath; }
    // Single mode: the new work folder. Multiple mode: the temp path as typed.
    QString GetWorkFolder() const { return m_strWorkFolder; }
    const QStringList& GetFileList() const { return m_fileList; }
    bool IsMultipleFiles() const { return m_bMultipleFiles; }
    bool IsLoadSnapshotOnly() const { return m_bLoadSnapshotOnly; }

    bool IsFileLocked(const QString& path) const;

    void OnSetActive() override;
    bool validatePage() override;

    // What happens after the choosers return (the choosers themselves are modal).
    void OnSourceChosen(const QString& path);
    void AddFiles(const QStringList& chosenPaths);
    // Runs the Add chooser and gives its result; tests answer it without a
    // modal loop.
    std::function<int(QFileDialog&)> m_runAddFilesDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void CreateControls();
    void CreateFileList();
    void LayOutControls();
    void LoadHistories();
    void NeutraliseEnterAndEscape();

    void OnBrowse();
    void OnSearchFiles();
    void OnBrowseTempPath();
    void OnAddFiles();
    void OnRemoveFiles();
    void OnSingleFile();
    void OnMultipleFiles();
    void EnableFileControls(bool single);

    bool OnWizardNext();
    bool NextMultipleFiles();
    bool NextSingleFile();
    QString CheckSingleFile() const;
    void SaveHistories();
    QStringList ListedFiles() const;

    QRadioButton* m_singleRadio = nullptr;
    QRadioButton* m_multipleRadio = nullptr;
    CHistoryCombo* m_sourceCombo = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_searchButton = nullptr;
    QTableWidget* m_fileListCtrl = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    CHistoryCombo* m_tempCombo = nullptr;
    QPushButton* m_browseTempButton = nullptr;
    CHistoryCombo* m_logCombo = nullptr;
    CHistoryCombo* m_stmCombo = nullptr;
    CBrowsePathEdit* m_browseCarrier = nullptr;

    QStringList m_fileList;
    bool m_bMultipleFiles = false;
    QString m_strLogPath;
    QString m_strSourcePath;
    QString m_strStmPath;
    QString m_strWorkFolder;
    QString m_strOpenSourcePath;
    QString m_strOpenStmPath;
    bool m_bLoadSnapshotOnly = false;
};

// The folder followed by the name of its first "*.stm" entry; empty when none.
// The folder must end with '/'.
QString FindFirstStmFile(const QString& folder);

// True when path is empty or its upper-case form contains text.
bool PathContainsText(const QString& path, const QString& text);

// True when the path's extension is ".pst" in any letter case.
bool HasPstExtension(const QString& path);
