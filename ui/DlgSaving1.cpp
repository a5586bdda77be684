/*
 * Builds the saving wizard's output-type page from one static table. Each row gives a label, an
 * icon index and a save type, and IMAP rows add a service name, an optional preset server and a
 * port. The table fills a one-column tree grid in order, with a bold caption row inserted wherever
 * a row opens a group. A queued call after construction selects the row whose preselect code
 * matches m_nPreselect. On Next, the selected row is found again by its label, and its save type,
 * service, server and port are written to the page, the application object and the sheet, where
 * later pages read them.
 */
#include "ui/DlgSaving1.h"

#include "export/PdfOutput.h"
#include "ui/GhostscriptInfoDlg.h"
#include "ui/MainFrame.h"
#include "ui/MarrowbyApp.h"
#include "ui/OutputTypeImages.h"
#include "store/SaveOptions.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Select Output Type";
constexpr char kHeading[] = "Select the output type to save the recovered data.";
constexpr char kNoTypeText[] = "Please select save type.";
constexpr int kColumnWidth = 600;
constexpr int kRowHeight = 20;
// Item data role that marks group caption rows. It is kept apart from the display role, so row
// text can be compared freely.
constexpr int kCaptionRole = Qt::UserRole + 1;

// The public IMAP hosts of the preset services.
constexpr char kOffice365Host[] = "outlook.office365.com";
constexpr char kGmailHost[] = "imap.gmail.com";
constexpr char kYahooHost[] = "imap.mail.yahoo.com";
constexpr char kAolHost[] = "imap.aol.com";
constexpr char kMicrosoftMailHost[] = "outlook.office365.com";
constexpr char kICloudHost[] = "imap.mail.me.com";

// One selectable row. A non-null group also inserts a caption row before it.
struct OutputRow
{
    const char* group;    // caption of the group this row opens, or null
    const char* label;
    int icon;
    int saveType;
    const char* service;  // null: no service
    const char* server;   // null: the user names it
    int port;
    // Preselect codes are unique but not in table order: the Google Apps row carries 21, placed
    // after the row that carries 15.
    int preselect;
};

const OutputRow kRows[] = {
    {"Single File", "PST file ( MS Outlook )", 7, kSaveTypePst, nullptr, nullptr, 0, 1},
    {nullptr, "DBX file ( Outlook Express ) - local mail store", 0, kSaveTypeDbx, nullptr, nullptr, 0, 2},
    {nullptr, "MBOX file", 10, kSaveTypeMbox, nullptr, nullptr, 0, 3},
    {"Multiple Files", "MSG file", 5, kSaveTypeMsg, nullptr, nullptr, 0, 4},
    {nullptr, "EML file", 1, kSaveTypeEml, nullptr, nullptr, 0, 5},
    {nullptr, "TXT file", 9, kSaveTypeTxt, nullptr, nullptr, 0, 6},
    {nullptr, "RTF file", 8, kSaveTypeRtf, nullptr, nullptr, 0, 7},
    {nullptr, "HTML file", 2, kSaveTypeHtml, nullptr, nullptr, 0, 8},
    {nullptr, "MHTML file", 4, kSaveTypeMhtml, nullptr, nullptr, 0, 9},
    {nullptr, "PDF file", 6, kSaveTypePdf, nullptr, nullptr, 0, 10},
    {"Email Servers", "Office 365", 15, kSaveTypeImap, "Office 365", kOffice365Host, 993, 11},
    {nullptr, "GroupWise", 16, kSaveTypeImap, "GroupWise", nullptr, 0, 12},
    {nullptr, "IBM Domino ( Lotus Domino )", 17, kSaveTypeImap, "IBM Domino ( Lotus Domino )", nullptr, 0, 13},
    {nullptr, "Microsoft Exchange Server", 18, kSaveTypeImap, "Microsoft Exchange Server", nullptr, 0, 14},
    {"Web Based Email Clients", "Gmail", 19, kSaveTypeImap, "Gmail", kGmailHost, 993, 15},
    {nullptr, "Google Apps", 19, kSaveTypeImap, "Google Apps - Gmail", kGmailHost, 993, 21},
    {nullptr, "Yahoo", 20, kSaveTypeImap, "Yahoo", kYahooHost, 993, 16},
    {nullptr, "AOL", 24, kSaveTypeImap, "AOL", kAolHost, 143, 17},
    {nullptr, "Hotmail, Live, Outlook", 22, kSaveTypeImap, "Hotmail, Live, Outlook", kMicrosoftMailHost, 993, 18},
    {nullptr, "iCloud", 25, kSaveTypeImap, "iCloud", kICloudHost, 993, 19},
    {nullptr, "Company IMAP Account", 3, kSaveTypeImap, "Company IMAP Account", nullptr, 0, 20},
};

// A linear match on the visible label, so labels must stay unique in the table. Returns null for
// caption text or any unknown label.
const OutputRow* RowByLabel(const QString& label)
{
    for (const OutputRow& row : kRows)
        if (label == QLatin1String(row.label))
            return &row;
    return nullptr;
}

// Each row is one top-level item with a fixed height hint. Caption rows get a bold font and a
// shaded background instead of an icon, and are flagged under kCaptionRole.
QTreeWidgetItem* AddRow(QTreeWidget* grid, const QString& text, const QIcon& icon, bool caption)
{
    auto* item = new QTreeWidgetItem(grid, QStringList{text});
    item->setSizeHint(0, QSize(0, kRowHeight));
    item->setData(0, kCaptionRole, caption);
    if (caption) {
        QFont bold = grid->font();
        bold.setBold(true);
        item->setFont(0, bold);
        item->setBackground(0, QColor(225, 232, 240));
    } else {
        item->setIcon(0, icon);
    }
    return item;
}

} // namespace

CDlgSaving1::CDlgSaving1(QWidget* parent) : CSheetPage(parent)
{
    OnInitDialog();
    // Runs once the page's window is up, after the builder gave m_nPreselect.
    QMetaObject::invokeMethod(this, &CDlgSaving1::OnPreselectRow, Qt::QueuedConnection);
}

void CDlgSaving1::OnInitDialog()
{
    UseSavingPageBrush();
    m_heading = new QLabel(QString::fromLatin1(kHeading), this);
    m_heading->setObjectName(QStringLiteral("1062"));
    UseBoldFont(m_heading);

    m_grid = new QTreeWidget(this);
    m_grid->setObjectName(QStringLiteral("400"));
    m_grid->setRootIsDecorated(false);
    m_grid->setUniformRowHeights(true);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setColumnCount(1);
    // The column's name is hidden behind a header image the grid has none of.
    m_grid->setHeaderLabels({QString()});
    m_grid->setColumnWidth(0, kColumnWidth);
    const QList<QIcon> images = BuildOutputTypeImageList();
    for (const OutputRow& row : kRows) {
        if (row.group)
            AddRow(m_grid, QString::fromLatin1(row.group), QIcon(), true);
        // images.value returns an empty icon for an index outside the list instead of failing.
        AddRow(m_grid, QString::fromLatin1(row.label), images.value(row.icon), false);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addSpacing(8);
    layout->addWidget(m_grid, 1);
}

bool CDlgSaving1::IsCaptionRow(const QTreeWidgetItem* row)
{
    return row && row->data(0, kCaptionRole).toBool();
}

void CDlgSaving1::OnSetActive()
{
    if (CDravoPropSheet* sheet = Sheet()) {
        sheet->setWindowTitle(QString::fromLatin1(kCaption));
        if (QAbstractButton* cancel = sheet->button(QWizard::CancelButton))
            cancel->setEnabled(true);
    }
}

// Without a break the loop keeps the last match, which is the only one because codes are unique.
// Example: m_nPreselect 21 finds the Google Apps row; the scan then skips caption rows and selects
// the item titled Google Apps. With 0 nothing is selected, but the grid still takes focus.
void CDlgSaving1::OnPreselectRow()
{
    const OutputRow* wanted = nullptr;
    for (const OutputRow& row : kRows)
        if (row.preselect == m_nPreselect)
            wanted = &row;
    if (wanted) {
        for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_grid->topLevelItem(i);
            if (!IsCaptionRow(item) && item->text(0) == QLatin1String(wanted->label)) {
                m_grid->setCurrentItem(item);
                break;
            }
        }
    }
    m_grid->setFocus();
}

bool CDlgSaving1::validatePage()
{
    return OnWizardNext();
}

bool CDlgSaving1::OnWizardNext()
{
    QTreeWidgetItem* current = m_grid->currentItem();
    // currentItem can be set while nothing is selected, so both are checked. A caption row is not
    // a save type either.
    if (!current || !current->isSelected() || IsCaptionRow(current)) {
        ShowMessage(QString::fromLatin1(kNoTypeText));
        return false;
    }
    const OutputRow* row = RowByLabel(current->text(0));
    // A label not found in the table gives kSaveTypeNone and empty IMAP values.
    const int saveType = row ? row->saveType : kSaveTypeNone;
    const QString service = row && row->service ? QString::fromLatin1(row->service) : QString();
    const QString server = row && row->server ? QString::fromLatin1(row->server) : QString();
    // File rows already carry port 0; the save-type test keeps the port at 0 for any non-IMAP row.
    const int port = row && row->saveType == kSaveTypeImap ? row->port : 0;

    // For PDF, any result of FindGhostscript other than 1 shows the information dialog modally and
    // keeps the wizard on this page, with nothing recorded.
    if (saveType == kSaveTypePdf && FindGhostscript() != 1) {
        CGhostscriptInfoDlg info(this);
        info.exec();
        return false;
    }
    m_nSaveType = saveType;
    m_bSaveToPst = saveType == kSaveTypePst;
    // The application object is where the later pages read the choice. A PST save also marks the
    // sheet's target through m_bOutlookTarget.
    if (CMarrowbyApp* app = CMarrowbyApp::Get()) {
        app->m_nSaveType = m_nSaveType;
        app->m_strImapService = service;
        app->m_strImapServer = server;
        app->m_nImapPort = port;
        app->m_bSaveToPst = m_bSaveToPst ? 1 : 0;
    }
    if (CDravoPropSheet* sheet = Sheet())
        sheet->m_bOutlookTarget = m_bSaveToPst;
    return true;
}
