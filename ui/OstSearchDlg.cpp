/*
 * Runs the OST search dialog. Search checks the folder, switches the controls to their searching
 * state and calls the finder, which does not return until the walk ends. While it runs, the finder
 * calls OstSearchCallback, which puts each match at the top of the table, shows the current folder
 * and pumps waiting events, so Stop, Cancel and the progress timer still work. Stop and Cancel
 * during a walk only stop the finder, and RunSearch closes the dialog after Find returns if a
 * close was asked for. OK copies the selected row's path into m_strPath.
 */
#include "ui/OstSearchDlg.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/MessagePump.h"
#include "ui/BrowsePathEdit.h"
#include "ui/BusyIndicator.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr char kFileNameColumn[] = "File Name";
constexpr int kFileNameColumnWidth = 400;
constexpr char kBrowseTip[] = "Select path for searching OST file(s)";
constexpr char kSearchTip[] = "Start search";
constexpr char kSearchText[] = "Search";
constexpr char kStopText[] = "Stop";
constexpr char kOstPattern[] = "*.ost";
constexpr int kTimerMs = 100;
constexpr int kProgressStep = 10;
const QColor kBackground(213, 228, 242);

} // namespace

// The finder calls this during Find, passing back the dialog it was given in SetCallback as user
// data. FIND_NOT_MATCHED only gets a chance to pump, without touching the table or the status.
void OstSearchCallback(COstFileFinder* finder, int code, void* dialog)
{
    auto* self = static_cast<COstSearchDlg*>(dialog);
    if (code == FIND_FOUND) {
        // The finder appends each match before it reports FIND_FOUND, so the newest path is at
        // index GetCount() - 1.
        const QString path = finder->GetFoundPath(finder->GetCount() - 1).GetFullPath();
        // The newest match goes to the top.
        self->m_wndList->insertRow(0);
        self->m_wndList->setItem(0, 0, new QTableWidgetItem(path));
    }
    if (code == FIND_FOUND || code == FIND_FOLDER)
        self->m_wndStatus->setText(finder->GetCurrentFolder());
    // Every pump repaints what changed; a few dozen a second keep the window
    // and the Stop button just as live as one per entry, at a fraction of
    // the cost. The finder still stops at its next entry once asked.
    if (self->m_sincePump.isValid() && self->m_sincePump.elapsed() < COstSearchDlg::kPumpIntervalMs)
        return;
    // OnSearch invalidates m_sincePump, so a search's first callback always pumps. With
    // kPumpIntervalMs at 15, callbacks at 0, 5 and 16 ms pump at 0 and 16 only.
    PumpWaitingMessages();
    // The interval is counted from the end of the last pump, not from its start.
    self->m_sincePump.start();
}

COstSearchDlg::COstSearchDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kOstSearchCaption);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, kBackground);
    setPalette(background);
    CreateControls();
    LayOutControls();
    // OstSearchCallback casts this pointer back to the dialog.
    m_finder.SetCallback(OstSearchCallback, this);
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &COstSearchDlg::OnTimer);
    connect(m_wndBrowse, &QPushButton::clicked, this, &COstSearchDlg::OnBrowse);
    connect(m_wndSearch, &QPushButton::clicked, this, &COstSearchDlg::OnSearch);
    connect(m_wndOK, &QPushButton::clicked, this, &COstSearchDlg::OnOK);
    // Cancel goes through the overridden reject, so during a walk it stops the walk instead of
    // closing at once.
    connect(m_wndCancel, &QPushButton::clicked, this, &COstSearchDlg::reject);
    // Enter and Escape neither start, confirm nor close anything.
    installEventFilter(this);
    // Only widgets that exist at this point get the filter, so this must come after
    // CreateControls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    m_wndStatus->setText(kOstSearchIntroText);
    KeepTitleWhole(*this);
}

void COstSearchDlg::CreateControls()
{
    m_wndStatus = new QLabel(this);
    m_wndStatus->setObjectName("status");
    m_wndStatus->setWordWrap(true);
    QFont bold = m_wndStatus->font();
    bold.setBold(true);
    m_wndStatus->setFont(bold);
    m_wndFolder = new QLineEdit(this);
    m_wndFolder->setObjectName("folder");
    m_wndBrowse = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), this);
    m_wndBrowse->setObjectName("browse");
    m_wndBrowse->setToolTip(kBrowseTip);
    m_wndSearch = new QPushButton(kSearchText, this);
    m_wndSearch->setObjectName("search");
    m_wndSearch->setToolTip(kSearchTip);
    for (QPushButton* button : {m_wndBrowse, m_wndSearch})
        button->setCursor(Qt::PointingHandCursor);
    m_wndList = new QTableWidget(0, 1, this);
    m_wndList->setObjectName("files");
    m_wndList->setHorizontalHeaderLabels({kFileNameColumn});
    m_wndList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    m_wndList->setColumnWidth(0, kFileNameColumnWidth);
    m_wndList->horizontalHeader()->setStretchLastSection(true);
    m_wndList->verticalHeader()->hide();
    m_wndList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_wndList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_wndList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wndProgress = new QProgressBar(this);
    m_wndProgress->setRange(0, 100);
    m_wndProgress->setTextVisible(false);
    m_wndProgress->hide();
    m_wndAnimation = new CBusyIndicator(this);
    m_wndAnimation->setFixedSize(24, 24);
    m_wndAnimation->hide();
    m_wndOK = new QPushButton("&OK", this);
    m_wndOK->setObjectName("ok");
    m_wndCancel = new QPushButton("&Cancel", this);
    m_wndCancel->setObjectName("cancel");
    // With no button acting as default, Enter cannot press one, and the key filter swallows Enter
    // in any case.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Kept hidden. OnBrowse uses only its folder browsing and its text.
    m_wndCarrier = new CBrowsePathEdit(this);
    m_wndCarrier->hide();
}

void COstSearchDlg::LayOutControls()
{
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_wndFolder, 1);
    folderRow->addWidget(m_wndBrowse);
    folderRow->addWidget(m_wndSearch);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_wndAnimation);
    buttons->addWidget(m_wndProgress, 1);
    buttons->addStretch();
    buttons->addWidget(m_wndOK);
    buttons->addWidget(m_wndCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_wndStatus);
    layout->addLayout(folderRow);
    layout->addWidget(m_wndList, 1);
    layout->addLayout(buttons);
    resize(640, 380);
}

// Return, Enter and Escape key presses are swallowed on the dialog and each filtered child. Escape
// would otherwise reach reject. All other events go to the base filter.
bool COstSearchDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void COstSearchDlg::OnBrowse()
{
    // The text is emptied first, so an empty text afterwards means no folder was picked and the
    // folder field is left as it was.
    m_wndCarrier->setText(QString());
    m_wndCarrier->BrowseForFolder();
    if (!m_wndCarrier->text().isEmpty())
        m_wndFolder->setText(m_wndCarrier->text());
}

// While a walk runs, this click reaches us through the pump inside the earlier call's RunSearch.
// It only asks the finder to stop, and the earlier call finishes the search.
void COstSearchDlg::OnSearch()
{
    if (m_bRunning) {
        m_finder.Stop();
        return;
    }
    m_strPath = m_wndFolder->text();
    if (m_strPath.isEmpty()) {
        AfxMessageBox(kOstSearchNoPathText);
        return;
    }
    if (!QFileInfo::exists(m_strPath)) {
        AfxMessageBox(kOstSearchBadPathText);
        return;
    }
    // The controls change before RunSearch because RunSearch blocks until the walk ends.
    SetSearching(true);
    m_wndList->setRowCount(0);
    // Invalidating lets the first callback pump at once, so the Stop text and the cleared table
    // paint right away.
    m_sincePump.invalidate();
    RunSearch();
}

void COstSearchDlg::SetSearching(bool searching)
{
    m_bRunning = searching;
    m_wndSearch->setText(searching ? kStopText : kSearchText);
    m_wndProgress->setVisible(searching);
    m_wndAnimation->setVisible(searching);
    // Search stays enabled because it is the Stop button during a walk. OK and Cancel are disabled
    // so a result can't be taken mid-walk.
    for (QWidget* input : {static_cast<QWidget*>(m_wndFolder), static_cast<QWidget*>(m_wndBrowse),
                           static_cast<QWidget*>(m_wndOK), static_cast<QWidget*>(m_wndCancel)})
        input->setEnabled(!searching);
    if (searching) {
        m_wndProgress->setValue(0);
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void COstSearchDlg::RunSearch()
{
    FindRecord record;
    record.folder = m_strPath;
    record.pattern = kOstPattern;
    record.recursive = 1;
    m_finder.Clear();
    m_finder.Find(record);
    // Find has returned here, either because the walk is complete or because Stop or reject was
    // called.
    SetSearching(false);
    m_wndStatus->setText(m_wndList->rowCount() == 0 ? kOstSearchNoneFoundText : kOstSearchFoundText);
    // reject during the walk only set this flag, and the close happens now that the controls are
    // back to their idle state.
    if (m_bCloseRequested)
        QDialog::reject();
}

void COstSearchDlg::OnTimer()
{
    // The bar loops: 0, 10, … 100, then 110 is over the maximum and gives 0. That is one lap every
    // 11 ticks of 100 ms.
    const int next = m_wndProgress->value() + kProgressStep;
    m_wndProgress->setValue(next > m_wndProgress->maximum() ? 0 : next);
}

void COstSearchDlg::OnOK()
{
    const int row = m_wndList->currentRow();
    // currentRow can point at a row that is not selected, so the selection is checked as well.
    if (row < 0 || !m_wndList->item(row, 0) || !m_wndList->item(row, 0)->isSelected()) {
        AfxMessageBox(kOstSearchNoSelectionText);
        return;
    }
    m_strPath = m_wndList->item(row, 0)->text();
    QDialog::accept();
}

void COstSearchDlg::reject()
{
    // The walk's stack is still below this call. Closing here would return while Find is running,
    // so the close is left to RunSearch.
    if (m_bRunning) {
        m_bCloseRequested = true;
        m_finder.Stop();
        return;
    }
    QDialog::reject();
}
