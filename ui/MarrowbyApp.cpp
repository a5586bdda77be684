#include "ui/MarrowbyApp.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/ProgramResources.h"

#include "platform/InstanceLock.h"
#include "platform/MessageBoxService.h"
#include "platform/Settings.h"
#include "platform/WorkFolders.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace {

CMarrowbyApp* g_theApp = nullptr;
constexpr int kRecentFileCount = 4;

// The 64-bit flag that the PDF printer set-up reads to choose its driver files.
bool IsWow64Windows()
{
    return QSysInfo::currentCpuArchitecture().contains("64");
}

} // namespace

CMarrowbyApp::CMarrowbyApp(const CInstanceLock& instanceLock) : m_instanceLock(instanceLock)
{
    g_theApp = this;
    InitProgramResources();
    m_propNames.RegisterStage1();
}

CMarrowbyApp::~CMarrowbyApp()
{
    delete m_pMainWnd;
    if (g_theApp == this)
        g_theApp = nullptr;
}

CMarrowbyApp* CMarrowbyApp::Get()
{
    return g_theApp;
}

bool CMarrowbyApp::InitInstance()
{
    m_propNames.RegisterStage2();
    if (m_instanceLock.AlreadyExists()) {
        QCoreApplication::setApplicationName(kRefusedInstanceAppName);
        AfxMessageBox(kAnotherInstanceText);
        return false;
    }
    // Only the one instance may empty it: the attachments a program that
    // ended without its exit (a crash, a kill) left open.
    EmptyOpenedFilesFolder();
    m_bIs64BitWindows = IsWow64Windows();
    // The profile is named after the application title of the time, not "Quorlin".
    m_profile = std::make_unique<CProfileSettings>(kRegistryKey, kProfileName);
    QCoreApplication::setApplicationName(kAppName);
    LoadStdProfileSettings(kRecentFileCount);

    m_pMainWnd = new CMainFrame;
    m_pMainWnd->setAttribute(Qt::WA_DeleteOnClose);
    m_pMainWnd->showMaximized();
    PostMessage(m_pMainWnd, WMU_SELECT_FILE, 0, 0);
    return true;
}

// The programs the opened attachments went to may still show them, but
// nothing of a store outlives the program that read it.
int CMarrowbyApp::ExitInstance()
{
    EmptyOpenedFilesFolder();
    return 0;
}

void CMarrowbyApp::LoadStdProfileSettings(int maxRecentFiles)
{
    m_recentFiles.clear();
    for (int n = 1; n <= maxRecentFiles; ++n) {
        const QString path = m_profile->GetProfileString("Recent File List", QString("File%1").arg(n));
        if (!path.isEmpty())
            m_recentFiles << path;
    }
}

void CMarrowbyApp::RegisterFrameStage()
{
    m_propNames.RegisterStage3();
}

QString CMarrowbyApp::GetPropertyName(uint32_t id) const
{
    return m_propNames.GetPropertyName(id);
}
