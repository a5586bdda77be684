// The frame's bars: menu bar, the "Standard" toolbar, the keyboard shortcuts and
// the task pane.
#include "ui/MainFrame.h"
#include "ui/TasksPane.h"

#include <QApplication>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace {

constexpr int kToolBarImageSize = 24;
constexpr int kTaskPaneWidth = 200;

} // namespace

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_commands.insert(id, action);
    return action;
}

QAction* CMainFrame::FindCommand(int id) const
{
    return m_commands.value(id);
}

void CMainFrame::CreateMenuBar()
{
    QMenu* file = menuBar()->addMenu("&File");
    AddCommand(file, ID_FILE_SELECT, "&Select File...\tCtrl+R");
    AddCommand(file, ID_FILE_SAVE_ITEMS, "&Save\tCtrl+S");
    // No other menu or bar reaches the snapshot commands: without these
    // entries a scan could be neither kept nor reloaded.
    AddCommand(file, ID_SAVE_SNAPSHOT, "Save Snapshot...");
    AddCommand(file, ID_LOAD_SNAPSHOT, "Load Snapshot...");
    AddCommand(file, ID_APP_EXIT, "E&xit");

    QMenu* view = menuBar()->addMenu("&View");
    QAction* statusBarToggle = AddCommand(view, ID_VIEW_STATUS_BAR, "&Status Bar");
    // The framework's own toggle carries a check mark while the bar is shown;
    // the menu reads the bar's state each time it opens.
    statusBarToggle->setCheckable(true);
    statusBarToggle->setChecked(!statusBar()->isHidden());
    connect(view, &QMenu::aboutToShow, this, &CMainFrame::UpdateStatusBarCheck);
    AddCommand(view, ID_VIEW_TASK_BAR, "Task Bar");
    // The menus of old offer no way to the two settings dialogs the help
    // describes; here they are.
    AddCommand(view, ID_ADVANCED_SETTINGS, "Settings...");
    AddCommand(view, ID_ADVANCE_SCAN_SETTINGS, "Advance Settings...");

    QMenu* find = menuBar()->addMenu("Find");
    AddCommand(find, ID_FIND_MESSAGE, "&Find Message");

    QMenu* help = menuBar()->addMenu("&Help");
    AddCommand(help, ID_APP_ABOUT, "About");
    AddCommand(help, ID_SOFTWARE_HELP, "Software &Help\tCtrl+H");
}

void CMainFrame::CreateToolBar()
{
    m_wndToolBar = addToolBar("Standard");
    m_wndToolBar->setObjectName("Standard");
    m_wndToolBar->setIconSize(QSize(kToolBarImageSize, kToolBarImageSize));
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    struct Button { int id; const char* text; QStyle::StandardPixmap image; bool hasImage; };
    const Button buttons[] = {
        {ID_FILE_SELECT, "Select File", QStyle::SP_DialogOpenButton, true},
        {ID_FIND_MESSAGE, "Find", QStyle::SP_CustomBase, false},
        {ID_SOFTWARE_HELP, "Help", QStyle::SP_DialogHelpButton, true},
    };
    for (const Button& button : buttons) {
        const QIcon icon = button.hasImage ? style()->standardIcon(button.image) : QIcon();
        QAction* action = m_wndToolBar->addAction(icon, button.text);
        action->setData(button.id);
        const int id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

void CMainFrame::CreateShortcuts()
{
    // Ctrl+R, Ctrl+X, Ctrl+H and F1 are the frame's own keys, ahead of any control.
    auto bind = [this](const char* keys, auto handler) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    bind("Ctrl+R", [this] { OnSelectFile(); });
    bind("Ctrl+X", [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
    bind("Ctrl+H", [this] { OnSoftwareHelp(); });
    bind("F1", [this] { OnSoftwareHelp(); });
    bind("Ctrl+F", [this] { OnCommand(ID_FIND_MESSAGE); });
    bind("Ctrl+S", [this] { OnCommand(ID_FILE_SAVE_ITEMS); });
}

void CMainFrame::CreateTaskPane()
{
    m_wndTaskPane = new CTasksPane("Task Pane", this);
    m_wndTaskPane->AddGroup("File Analysis Reports");
    m_wndTaskPane->AddTask("Total item types", ID_REPORT_ITEM_TYPES);
    m_wndTaskPane->AddTask("Mail flow density by date", ID_REPORT_BY_DATE);
    m_wndTaskPane->AddTask("Mail flow density by senders", ID_REPORT_BY_SENDER);
    m_wndTaskPane->AddTask("Interaction between users", ID_REPORT_INTERACTION);
    connect(m_wndTaskPane, &CTasksPane::TaskClicked, this, &CMainFrame::OnCommand);
    addDockWidget(Qt::RightDockWidgetArea, m_wndTaskPane);
    resizeDocks({m_wndTaskPane}, {kTaskPaneWidth}, Qt::Horizontal);
}

void CMainFrame::OnViewStatusBar()
{
    statusBar()->setHidden(!statusBar()->isHidden());
    UpdateStatusBarCheck();
}

void CMainFrame::UpdateStatusBarCheck()
{
    if (QAction* toggle = FindCommand(ID_VIEW_STATUS_BAR))
        toggle->setChecked(!statusBar()->isHidden());
}

void CMainFrame::OnViewTaskBar()
{
    m_wndTaskPane->setVisible(!m_wndTaskPane->isVisible());
}
