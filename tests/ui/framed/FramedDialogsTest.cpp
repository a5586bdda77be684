// The dialogs and windows on small screens under a real window manager
// (scripts/under-window-manager.sh runs these on an X server with openbox):
// the manager frames a window only after it is shown, so that its frame is
// unknown while the window is first fitted and placed; once framed, the
// window lies on the screen's free area with its frame, its title bar and its
// buttons.
#include "ui/DlgFirstPageSelection.h"
#include "ui/DravoSelectEDBFileDlg.h"
#include "ui/FindMessageDlg.h"
#include "ui/FrameTexts.h"
#include "ui/HelpWindow.h"
#include "ui/MainFrame.h"
#include "ui/ProgramResources.h"
#include "ui/SavingWizard.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/QtMessageBoxService.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

class CXcbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "ui_framed_tests";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_app = std::make_unique<QApplication>(argc, argv);
        m_app->setQuitOnLastWindowClosed(false);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        InitProgramResources();
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
    QTemporaryDir m_config;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CXcbEnvironment);

// The frame as the window system has it now (the widget's frameGeometry is
// renewed only when the window moves or changes size).
QMargins FrameOf(const QWidget& window)
{
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

bool Framed(const QWidget& window)
{
    return window.isVisible() && window.windowHandle()->isExposed() && !FrameOf(window).isNull();
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Counts the requests the program makes of a window's place and size (a
// spontaneous move or resize is the window system's word, the others the
// program's).
class CRequestCount : public QObject
{
public:
    explicit CRequestCount(QWidget& window) : m_window(window) { window.installEventFilter(this); }
    ~CRequestCount() override { m_window.removeEventFilter(this); }
    int m_nRequests = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !event->spontaneous())
            ++m_nRequests;
        return false;
    }

private:
    QWidget& m_window;
};

// Sees the window manager set the title it shows of one window.
class CTitleShownWatch : public QAbstractNativeEventFilter
{
public:
    CTitleShownWatch(xcb_window_t window, xcb_atom_t shown) : m_window(window), m_shown(shown)
    {
        qApp->installNativeEventFilter(this);
    }
    ~CTitleShownWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            m_bSeen = m_bSeen || (notify->window == m_window && notify->atom == m_shown);
        }
        return false;
    }

    bool m_bSeen = false;

private:
    xcb_window_t m_window;
    xcb_atom_t m_shown;
};

// Until the window manager has answered every request made of window so far:
// a change of the window's title property goes through the manager, which
// answers it (openbox sets the title it shows, _NET_WM_VISIBLE_NAME) after
// the requests before it. The change appends nothing: the title stays.
void WaitForWindowManager(const QWidget& window)
{
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    CTitleShownWatch watch(window.winId(), Atom(connection, "_NET_WM_VISIBLE_NAME"));
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window.winId(), Atom(connection, "_NET_WM_NAME"),
                        Atom(connection, "UTF8_STRING"), 8, 0, nullptr);
    xcb_flush(connection);
    while (!watch.m_bSeen)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // What the window system said before the answer reaches the window.
    QCoreApplication::processEvents();
}

// The window manager has framed window and mapped it, what the program does
// when the frame arrives is done, and the manager has answered all of it
// (asked again while the answers make the program ask more).
void WaitUntilFramed(QWidget& window)
{
    while (!Framed(window))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    for (;;) {
        CRequestCount asked(window);
        WaitForWindowManager(window);
        if (asked.m_nRequests == 0)
            break;
    }
}

QRect Room()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

void ExpectOnScreen(const QWidget& window)
{
    const QRect frame = window.geometry().marginsAdded(FrameOf(window));
    EXPECT_TRUE(Room().contains(frame)) << "frame " << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x'
                                        << frame.height() << " on " << Room().width() << 'x' << Room().height();
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->window() != &window)
            continue;
        EXPECT_TRUE(Room().contains(QRect(button->mapToGlobal(QPoint()), button->size())))
            << button->text().toStdString();
    }
}

struct CFramedCase
{
    const char* name;
    // Whether the main window is shown (maximised) and framed first.
    bool frameShown;
    // Opens the window over frame; what it returns holds the window.
    std::function<std::shared_ptr<QWidget>(CMainFrame& frame)> open;
};

void PrintTo(const CFramedCase& framedCase, std::ostream* out)
{
    *out << framedCase.name;
}

class FramedDialogsTest : public ::testing::TestWithParam<CFramedCase>
{
protected:
    void SetUp() override
    {
        SetMessageBoxService(&m_boxes);
        m_frame = new CMainFrame;
        if (GetParam().frameShown) {
            m_frame->showMaximized();
            WaitUntilFramed(*m_frame);
        }
    }
    void TearDown() override
    {
        delete m_frame.data();
        SetMessageBoxService(nullptr);
    }

    CQtMessageBoxService m_boxes;
    QPointer<CMainFrame> m_frame;
};

TEST_P(FramedDialogsTest, FitsTheScreenOnceFramed)
{
    const std::shared_ptr<QWidget> window = GetParam().open(*m_frame);
    ASSERT_TRUE(window);
    WaitUntilFramed(*window);
    SCOPED_TRACE(window->windowTitle().toStdString());
    ExpectOnScreen(*window);
    window->close();
}

// A window its owner keeps.
std::shared_ptr<QWidget> Owned(QWidget* window)
{
    return std::shared_ptr<QWidget>(window, [](QWidget*) {});
}

std::shared_ptr<QWidget> OpenSavingWizard(CMainFrame& frame)
{
    const auto wizard = std::make_shared<CSavingWizard>(&frame, 0);
    wizard->Sheet().show();
    return std::shared_ptr<QWidget>(wizard, &wizard->Sheet());
}

const CFramedCase kCases[] = {
    {"SavingWizardOverTheWindow", true, OpenSavingWizard},
    {"SavingWizardBeforeTheWindow", false, OpenSavingWizard},
    {"SelectFileWizardOverTheWindow", true,
     [](CMainFrame& frame) {
         auto sheet = std::make_shared<CDravoPropSheet>(kSelectFileWizardCaption, &frame);
         sheet->AddPage(new CDravoSelectEDBFileDlg);
         sheet->AddPage(new CDlgFirstPageSelection);
         sheet->show();
         return std::shared_ptr<QWidget>(sheet);
     }},
    {"FindOverTheWindow", true,
     [](CMainFrame& frame) {
         auto find = std::make_shared<CFindMessageDlg>(&frame, &frame);
         find->show();
         return std::shared_ptr<QWidget>(find);
     }},
    {"HelpOverTheWindow", true,
     [](CMainFrame& frame) { return Owned(CHelpWindow::Open(&frame)); }},
    {"BoxOverTheWindow", true,
     [](CMainFrame&) {
         AfxMessageBoxNoWait(QStringLiteral("A box that does not wait"));
         for (QWidget* shown : QApplication::topLevelWidgets())
             if (qobject_cast<QMessageBox*>(shown) && shown->isVisible())
                 return Owned(shown);
         return std::shared_ptr<QWidget>();
     }},
};

INSTANTIATE_TEST_SUITE_P(, FramedDialogsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CFramedCase>& info) { return info.param.name; });

} // namespace
