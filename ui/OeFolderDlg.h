#pragma once
// Chooses the folder of our local mail store that a save run writes to.
#include "platform/TreeCtrl.h"

#include <QDialog>
#include <cstdint>

class CTreeCtrlView;

class COeFolderDlg : public QDialog
{
    Q_OBJECT
public:
    // storeRoot: the store to list; empty for the user's own.
    explicit COeFolderDlg(QWidget* parent = nullptr, const QString& storeRoot = QString());

    // QDialog::Accepted when a folder was chosen; then the members hold it.
    int DoModal();
    void OnOK();

    CTreeCtrl m_tree;
    uint32_t m_dwFolderId = 0;
    QString m_strFolderName;

    CTreeCtrlView* TreeView() const { return m_view; }

private:
    void OnInitDialog();

    CTreeCtrlView* m_view = nullptr;
    QString m_strStoreRoot;
};
