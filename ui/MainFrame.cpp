#include "ui/MainFrame.h"
#include "properties/ItemRendering.h"
#include "properties/PropNameCatalogue.h"
#include "ui/AboutDlg.h"
#include "ui/AdvanceScanDlg.h"
#include "ui/AdvancedSettingsDlg.h"
#include "ui/BannerDlg.h"
#include "ui/Dialog246.h"
#include "ui/BrowsePathEdit.h"
#include "ui/FrameGlobals.h"
#include "ui/FrameTexts.h"
#include "ui/HelpWindow.h"
#include "ui/MarrowbyApp.h"
#include "ui/ProgressDlg.h"

#include "store/OstStore.h"

#include "platform/MessageBoxService.h"
#include "platform/MessagePumpScope.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/MessagePump.h"
#include "platform/widgets/PlaceClearOfDialogs.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <QDir>
#include <QStatusBar>

namespace {

constexpr int kAdvancedSettingsCount = 5;
constexpr int kBrowseEditId = 700;

} // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent), m_profile(kRegistryKey, kProfileName)
{
    if (CMarrowbyApp* app = CMarrowbyApp::Get())
        app->RegisterFrameStage();
    ResetFrameGlobals();
    m_pBannerDlg = new CBannerDlg(this);
    m_pBannerDlg->show();
    m_pDialog246 = new CDialog246(this);
    setWindowTitle(kAppName);
    setMinimumSize(700, 500);
    BuildMessageMap();
    SetMainWindow(this);

    CreateMenuBar();
    CreateToolBar();
    statusBar();
    CreateShortcuts();
    m_pProgressDlg = new CProgressDlg(this, this);
    m_pProgressDlg->hide();
    g_strStartFolder = QDir::currentPath() + '/';
    ReadAdvancedSettings();
    OnApplicationLook(ID_LOOK_OFFICE_2007_BLACK);
    m_wndBrowseEdit = new CBrowsePathEdit(this);
    m_wndBrowseEdit->setObjectName(QString::number(kBrowseEditId));
    m_wndBrowseEdit->hide();
    CreateTaskPane();
    CreateClient();
    m_pBannerDlg->raise();
}

CMainFrame::~CMainFrame()
{
    // Engines closed with the stores below report to no half-destroyed frame.
    if (GetMainWindow() == this)
        SetMainWindow(nullptr);
    qDeleteAll(m_openStores);
    m_openStores.clear();
    delete m_pProgressDlg;
    m_pProgressDlg = nullptr;
    delete m_pBannerDlg;
    m_pBannerDlg = nullptr;
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The banner is only there until the frame has a size of its own.
    if (m_pBannerDlg)
        m_pBannerDlg->setGeometry(0, 0, 0, 0);
}

void CMainFrame::BuildMessageMap()
{
    auto add = [this](unsigned message, LRESULT (CMainFrame::*handler)(WPARAM, LPARAM)) {
        m_messageMap.Add(message, [this, handler](WPARAM w, LPARAM l) { return (this->*handler)(w, l); });
    };
    add(WMU_SELECT_FILE, &CMainFrame::OnStartWizard);
    add(WMU_PARSE_QUEUED, &CMainFrame::OnParseQueuedFile);
    add(WMU_PARSE_FINISHED, &CMainFrame::OnParseFinished);
    add(WMU_CANCEL_REQUEST, &CMainFrame::OnCancelRequest);
    add(WMU_FOLDER_SELECTED, &CMainFrame::OnFolderSelected);
    add(WMU_ITEM_SELECTED, &CMainFrame::OnItemSelected);
    add(WMU_HELP_CONTEXT, &CMainFrame::OnHelpContext);
    add(WM_COPYDATA, &CMainFrame::OnCopyData);
}

bool CMainFrame::event(QEvent* event)
{
    return m_messageMap.Dispatch(event) || QMainWindow::event(event);
}

uint8_t CMainFrame::PumpMessages()
{
    PumpWaitingMessages();
    m_pumpClock.start();
    return m_bCancel;
}

uint8_t CMainFrame::PumpMessagesCallback(void* frame)
{
    // The engine polls once per message or page; dispatching (and repainting)
    // that often makes a big folder list several times slower than the engine
    // reads it. A few dozen pumps a second keep the window just as responsive.
    auto* self = static_cast<CMainFrame*>(frame);
    if (self->m_pumpClock.isValid() && self->m_pumpClock.elapsed() < kPumpIntervalMs)
        return self->m_bCancel;
    return self->PumpMessages();
}

void CMainFrame::ReadAdvancedSettings()
{
    for (int n = 1; n <= kAdvancedSettingsCount; ++n) {
        const QString section = QString("CPellurnAdvanceSettingDlg%1").arg(n);
        const QString entry = QString("Check%1").arg(n);
        m_bCheck[n - 1] = m_profile.GetProfileInt(section, entry, 0) != 0;
    }
}

void CMainFrame::OnApplicationLook(int id)
{
    // Every look is drawn with the same style; only the choice is remembered.
    m_nAppLook = id;
    m_profile.WriteProfileInt("Settings", "ApplicationLook", id);
}

// --- running handlers, busy refusals and closing --------------------------------

CMainFrame::CHandlerScope::CHandlerScope(CMainFrame& frame, bool busy)
    : m_frame(frame), m_bBusy(busy)
{
    ++m_frame.m_nHandlerDepth;
    if (busy)
        ++m_frame.m_nBusyDepth;
}

CMainFrame::CHandlerScope::~CHandlerScope()
{
    m_frame.LeaveHandler(m_bBusy);
}

void CMainFrame::LeaveHandler(bool busy)
{
    // The run is over: its refusals and its stop question go with it.
    if (busy && --m_nBusyDepth == 0)
        AfxCloseRunMessageBoxes();
    if (--m_nHandlerDepth == 0 && m_bCloseRequested)
        CloseConfirmed();
}

void CMainFrame::CloseConfirmed()
{
    m_bCloseConfirmed = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!m_bCloseConfirmed) {
        event->ignore();
        // Asked from inside a running operation's pump, a question that
        // waited for its answer would hold the operation until answered: it
        // is asked without waiting, and Yes stops the operation and closes
        // the window once the operation's handler has returned.
        if (IsInsideMessagePump()) {
            AfxMessageBoxNoWait(kCloseQuestion, MB_YESNO, [frame = QPointer<CMainFrame>(this)](int answer) {
                if (frame && answer == IDYES)
                    frame->OnCloseAnswered();
            });
            return;
        }
        if (AfxMessageBox(kCloseQuestion, MB_YESNO) != IDYES)
            return;
        m_bCancel = 1;
        // The frame and its stores must outlive the handler that is running now.
        if (IsHandlerRunning()) {
            m_bCloseRequested = 1;
            return;
        }
    }
    m_pProgressDlg->m_bKeepVisible = false;
    m_pProgressDlg->hide();
    event->accept();
}

void CMainFrame::OnCloseAnswered()
{
    m_bCancel = 1;
    if (IsHandlerRunning()) {
        m_bCloseRequested = 1;
        return;
    }
    // Not from inside the close event that asked (the box may answer at once).
    QTimer::singleShot(0, this, &CMainFrame::CloseConfirmed);
}

// --- commands ----------------------------------------------------------------

void CMainFrame::OnCommand(int id)
{
    switch (id) {
    case ID_FILE_SELECT: OnSelectFile(); break;
    case ID_APP_EXIT: close(); break;
    case ID_FILE_SAVE_ITEMS:
    case ID_FILE_SAVE: OnFileSave(); break;
    case ID_VIEW_STATUS_BAR: OnViewStatusBar(); break;
    case ID_VIEW_TASK_BAR: OnViewTaskBar(); break;
    case ID_FIND_MESSAGE: OnFindMessage(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_SOFTWARE_HELP: OnSoftwareHelp(); break;
    case ID_ADVANCED_SETTINGS: OnAdvancedSettings(); break;
    case ID_ADVANCE_SCAN_SETTINGS: OnAdvanceScanSettings(); break;
    case ID_STOP_PROCESS: OnCancelRequest(); break;
    case ID_SAVE_SNAPSHOT: OnSaveSnapshot(); break;
    case ID_LOAD_SNAPSHOT: OnLoadSnapshot(); break;
    case ID_REPORT_ITEM_TYPES:
    case ID_REPORT_BY_DATE:
    case ID_REPORT_BY_SENDER:
    case ID_REPORT_INTERACTION: OnReportTask(id); break;
    default: break;
    }
}

void CMainFrame::OnSoftwareHelp()
{
    CHelpWindow::Open(this);
}

// About and Settings open beside a running operation when asked for from
// inside its pump: waiting there for the box to close would hold the
// operation. One of a kind at a time; asked again, it comes to the front.
void CMainFrame::RunSmallDialog(QDialog* dialog, const std::function<void(int)>& done)
{
    if (!IsInsideMessagePump()) {
        const int result = m_runSmallDialog ? m_runSmallDialog(*dialog) : dialog->exec();
        done(result);
        delete dialog;
        return;
    }
    for (QDialog* open : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open != dialog && open->isVisible() && open->metaObject() == dialog->metaObject()) {
            delete dialog;
            open->raise();
            open->activateWindow();
            return;
        }
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, done);
    PlaceClearOfDialogs(*dialog);
    dialog->show();
    dialog->raise();
}

void CMainFrame::OnAbout()
{
    auto* dialog = new CAboutDlg(this);
    RunSmallDialog(dialog, [this, dialog](int) {
        if (dialog->HelpWanted())
            CHelpWindow::Open(this);
    });
}

void CMainFrame::OnAdvancedSettings()
{
    auto* dialog = new CAdvancedSettingsDlg(m_profile, this);
    std::copy(std::begin(m_bCheck), std::end(m_bCheck), dialog->m_bCheck);
    dialog->InitFromBytes();
    RunSmallDialog(dialog, [this](int result) {
        if (result == QDialog::Accepted)
            ReadAdvancedSettings();
    });
}

void CMainFrame::OnAdvanceScanSettings()
{
    // Its OK opens the Select File wizard, which no running open, folder
    // load or save leaves room for.
    if (OpenMustWait()) {
        AfxRunMessageBox(kStopCurrentProcess);
        return;
    }
    auto* dialog = new CAdvanceScanDlg(this);
    RunSmallDialog(dialog, [this, dialog](int result) {
        if (result != QDialog::Accepted)
            return;
        m_bAdvanceScan = dialog->m_bAdvanceScan;
        PostMessage(this, WMU_SELECT_FILE);
    });
}

// --- window messages -------------------------------------------------------------

LRESULT CMainFrame::OnCancelRequest(WPARAM, LPARAM)
{
    m_bCancel = 1;
    return 1;
}

LRESULT CMainFrame::OnHelpContext(WPARAM wParam, LPARAM)
{
    CHelpWindow::Open(this, CHelpWindow::MapHelpContext(static_cast<int>(wParam)));
    return 1;
}
