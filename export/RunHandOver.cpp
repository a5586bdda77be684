#include "export/RunHandOver.h"

#include "export/ImapUpload.h"
#include "export/OeStoreNamespace.h"
#include "platform/StoreFolder.h"
#include "platform/net/ImapClient.h"
#include "store/OstStore.h"

namespace {

const QString kConnectFailed =
    QStringLiteral("Unable to connect destination server\r\nPlease verify server or internet settings and try again.");
const QString kLoginFailed =
    QStringLiteral("Unable to login destination server\r\nPlease verify login credentials and try again.");
const QString kNoFolderChosen = QStringLiteral("No folder of the mail store was chosen.");
const QString kFolderNotOpened = QStringLiteral("The chosen folder of the mail store could not be opened.");
const QString kLoginStopped = QStringLiteral("Saving was cancelled before the IMAP account was logged in.");

} // namespace

CRunHandOver::CRunHandOver(COstStore& store) : m_store(&store) {}

CRunHandOver::~CRunHandOver()
{
    Release();
}

bool CRunHandOver::ConnectImapForRun(const QString& server, int port, const QString& login, const QString& password,
                                     QString& error)
{
    auto client = std::make_unique<CImapClient>();
    client->SetPump(m_imapPump);
    QString reason;
    const ImapOpenResult result = OpenImapAccount(*client, server, port, login, password, &reason);
    if (result != ImapOpenResult::Ok) {
        client->ClearCredentials();
        if (client->Stopped()) {
            error = kLoginStopped;
            return false;
        }
        error = result == ImapOpenResult::ConnectFailed ? kConnectFailed : kLoginFailed;
        if (!reason.isEmpty())
            error += QStringLiteral("\r\n") + reason;
        return false;
    }
    if (m_pImap) {
        m_pImap->Logout();
        m_pImap->ClearCredentials();
    }
    m_pImap = std::move(client);
    m_store->m_pImap = m_pImap.get();
    m_store->m_strImapMailbox = kRunImapMailbox;
    return true;
}

bool CRunHandOver::OpenStoreFolderById(uint32_t folderId, QString& error, const QString& root)
{
    if (folderId == 0) {
        error = kNoFolderChosen;
        return false;
    }
    QString reason;
    std::unique_ptr<CStoreFolder> folder = ::OpenStoreFolderById(folderId, root, &reason);
    if (!folder) {
        error = kFolderNotOpened;
        if (!reason.isEmpty())
            error += QStringLiteral("\r\n") + reason;
        return false;
    }
    m_pStoreFolder = std::move(folder);
    m_store->m_pStoreFolder = m_pStoreFolder.get();
    return true;
}

void CRunHandOver::MoveTo(COstStore& store)
{
    if (&store == m_store)
        return;
    TakeOff();
    m_store = &store;
    if (m_pImap) {
        m_store->m_pImap = m_pImap.get();
        m_store->m_strImapMailbox = kRunImapMailbox;
    }
    if (m_pStoreFolder)
        m_store->m_pStoreFolder = m_pStoreFolder.get();
}

void CRunHandOver::TakeOff()
{
    if (m_pImap && m_store->m_pImap == m_pImap.get()) {
        m_store->m_pImap = nullptr;
        m_store->m_strImapMailbox.clear();
    }
    if (m_pStoreFolder && m_store->m_pStoreFolder == m_pStoreFolder.get())
        m_store->m_pStoreFolder = nullptr;
}

void CRunHandOver::Release()
{
    TakeOff();
    if (m_pImap) {
        m_pImap->Logout();
        m_pImap->ClearCredentials();
        m_pImap.reset();
    }
    m_pStoreFolder.reset();
}
