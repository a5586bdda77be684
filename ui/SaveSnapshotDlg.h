#pragma once
// The "Save Snapshot" dialog: where one open store's scan snapshot goes. The
// frame fills m_strLabel with the store's source path before DoModal and reads
// m_strSnapshotPath after IDOK.
#include <QDialog>
#include <QString>

class CBrowsePathEdit;
class QLabel;
class QLineEdit;

class CSaveSnapshotDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSaveSnapshotDlg(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();
    // Checks the location and the name; the first failure is shown and the
    // dialog stays open. Otherwise the dialog ends with IDOK.
    void OnOK();

    QString m_strLabel;
    QLineEdit* m_editName;
    CBrowsePathEdit* m_editLocation;
    QString m_strSnapshotPath;

    void accept() override { OnOK(); }

private:
    // The first check that fails, or an empty text when path is good.
    QString CheckChoice(QString& path) const;

    QLabel* m_staticLabel;
};
