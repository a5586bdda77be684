#pragma once
// What a save run must have open before its first item, put on the store
// being saved: the IMAP account proven on the settings page (m_pImap with
// m_strImapMailbox) and the folder of our mail store chosen in the folder
// dialog (m_pStoreFolder). The object owns what it opened; when it goes (the
// run's end) the store's pointers are cleared, the client logs out and the
// password is overwritten. Keep it alive for the whole run.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class CImapClient;
class COstStore;
class CStoreFolder;

class CRunHandOver
{
public:
    explicit CRunHandOver(COstStore& store);
    ~CRunHandOver();
    CRunHandOver(const CRunHandOver&) = delete;
    CRunHandOver& operator=(const CRunHandOver&) = delete;

    // Connects and logs in with the page's values by the routine of its test
    // login; the mailbox is INBOX. False, with the page's message for the
    // failed step and the server's reason in error, and nothing on the store.
    bool ConnectImapForRun(const QString& server, int port, const QString& login, const QString& password,
                           QString& error);
    // The folder with the id the folder dialog left in
    // CMarrowbyApp::m_nOeFolder (0: none chosen). root empty is the user's
    // store. False, with error, and nothing on the store.
    bool OpenStoreFolderById(uint32_t folderId, QString& error, const QString& root = QString());
    // Puts what this object opened on another store (one run per store),
    // taking it off the one before; the connection and the folder stay open.
    void MoveTo(COstStore& store);
    // Takes back from the store what this object put there (also done by the
    // destructor).
    void Release();

    // The pages' "Exclude deleted items" choice, for the run's walk.
    bool m_bExcludeDeleted = false;
    // Called while the account's client waits on the server for the run
    // but not for an item (the login before, the logout after): keeps the
    // window alive, and true stops the wait.
    std::function<bool()> m_imapPump;

private:
    // Clears the store's pointers to what this object owns.
    void TakeOff();

    COstStore* m_store;
    std::unique_ptr<CImapClient> m_pImap;
    std::unique_ptr<CStoreFolder> m_pStoreFolder;
};
