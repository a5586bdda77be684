#pragma once
// Our local mail store: a Maildir++ store that dovecot, mutt and Python's
// mailbox module read as they find it. "Inbox" is the root's own Maildir;
// every other folder is a ".A.B" directory whose name is in modified UTF-7,
// as dovecot writes it. Folder ids (0 is the root) live in an index file in
// the root, which mail programs ignore, so an id chosen in a dialog still
// names the same folder when a save run opens it later.
#include "platform/StoreFolder.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

struct CStoreFolderProps
{
    uint32_t dwFolderId = 0;
    uint32_t dwParentId = 0;
    QString strName;
};

class CStoreNamespace
{
public:
    // The index file's name in the store root.
    static const QString kIndexName;

    // Opens the store at root, or at DefaultMailStoreRoot() when root is
    // empty. A missing store is made (0700) with "Inbox", "Outbox", "Sent
    // Items", "Deleted Items" and "Drafts"; folders another program made get
    // ids of their own. False when the store can neither be opened nor made;
    // ErrorText() then says why. A drive that keeps no file modes (FAT)
    // still takes the store: its privacy is then the mount's.
    bool Initialize(const QString& root = QString());
    // Why the last Initialize failed, with the system's cause.
    const QString& ErrorText() const { return m_strError; }
    // What the last Initialize could not write of the store's own files (a
    // subfolder's marker, the folder list), with the system's cause; empty
    // when nothing failed. The store's folders stand and take messages
    // (mail programs need neither file), but the store is not whole: a run
    // into it says so. A folder list of before stays as it was.
    const QString& OwnFilesErrorText() const { return m_strOwnFilesError; }

    // The subfolders of a folder in id order, Inbox first; empty for an
    // unknown id.
    QList<CStoreFolderProps> GetSubFolders(uint32_t folderId) const;
    // Null for an unknown id, for the root (it holds folders, not messages
    // of its own apart from Inbox's) and before Initialize succeeded.
    std::unique_ptr<CStoreFolder> OpenFolder(uint32_t folderId) const;

    QString Root() const { return m_strRoot; }

private:
    struct CEntry
    {
        uint32_t id = 0;
        QByteArray diskName;  // "INBOX" for the root's own Maildir, else without the leading '.'
        uint32_t parentId = 0;
        QString displayName;
        bool present = false;
    };

    bool CreateDefaultStore();
    void LoadIndex();
    bool SaveIndex();
    bool Fail(const QString& text);
    void NoteOwnFileFailure(int error, const QString& what);
    void AddFoldersOnDisk();
    void ResolveParents();
    QString FolderPath(const CEntry& entry) const;
    const CEntry* Find(uint32_t id) const;

    QString m_strRoot;
    QString m_strError;
    QString m_strOwnFilesError;
    QList<CEntry> m_entries;
    bool m_bOpen = false;
};

// "mail/" in the user's data folder.
QString DefaultMailStoreRoot();
