/*
 * Builds the MBOX saving page: a two-column list of mail clients with the versions each one
 * covers, a read-only destination field filled by Browse, and an exclude-deleted checkbox. The
 * list and layout are built once in the constructor; OnSetActive only marks the page as final. On
 * Finish, validatePage requires a selected client row and a non-empty destination. The client
 * name, destination and checkbox are stored in the public fields as the checks pass.
 */
#include "ui/DlgSavingInMBOX.h"

#include "ui/BrowseSaveFolder.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr char kHeading[] = "Select the Email client and specify the location to save MBOX files.";
constexpr char kSavingPathLabel[] = "Saving Path";
constexpr char kBrowseText[] = "&Browse";
constexpr char kHelpText[] = "Click Browse and select a location to save MBOX files";
constexpr char kExcludeDeletedText[] =
    "  Exclude deleted items while saving  (Check this option if you do not want to save deleted item(s))";
constexpr char kNoClientText[] = "Please select E-mail client.";
constexpr char kNoDestinationText[] = "Please provide destination folder path";
constexpr int kClientColumnWidth = 200;
constexpr int kVersionsColumnWidth = 500;

// Each row is a client name and a versions text, and rows appear in the grid in this order. Only
// the first string, column 0, is stored at Finish; the second is for display.
const char* const kClients[][2] = {
    {"AppleMail", "AppleMail 2, 3, 4, 5, 6 , 7 , 8 and 8.1 versions"},
    {"Entourage", "Entourage 2004 and 2008 versions"},
    {"Eudora", "Eudora 6.0.1, 6.2, 7.0 and Eudora OSE"},
    {"Postbox", "All versions"},
    {"Netscape", "Netscape series of suites between versions 4.5 to 9.0"},
    {"PocoMail", "PocoMail 4.8 and all latest versions"},
    {"Thunderbird", "Thunderbird to Thunderbird 31 and other latest versions"},
    {"Spicebird", "Spicebird 0.4, 0.8 and other latest versions"},
    {"Opera", "Opera M2, 9.5, 10, 11, 12.10, 12.11 to opera 15 and other latest versions"},
    {"PowerMail", "All versions"},
    {"Claws Mail", "All versions"},
    {"Evolution", "All versions"},
    {"SeaMonkey", "All versions"},
    {"Sylpheed", "All versions"},
    {"Mulberry", "All versions"},
    {"GyazMail", "All versions"},
    {"Gnu", "All versions"},
    {"Sparrow", "All versions"},
    {"The Bat!", "All versions"},
};

} // namespace

CDlgSavingInMBOX::CDlgSavingInMBOX(QWidget* parent) : CSheetPage(parent)
{
    OnInitDialog();
}

void CDlgSavingInMBOX::OnInitDialog()
{
    UseSavingPageBrush();
    auto* heading = new QLabel(QString::fromLatin1(kHeading), this);
    heading->setObjectName(QStringLiteral("1062"));
    m_grid = new QTreeWidget(this);
    m_grid->setObjectName(QStringLiteral("400"));
    // Without root decoration the rows are flat, so the tree widget behaves as a plain two-column
    // list.
    m_grid->setRootIsDecorated(false);
    m_grid->setColumnCount(2);
    // The columns' names hide behind header images the grid has none of.
    m_grid->setHeaderLabels({QString(), QString()});
    m_grid->setColumnWidth(0, kClientColumnWidth);
    m_grid->setColumnWidth(1, kVersionsColumnWidth);
    // No sorting is turned on, so the grid keeps the table's order.
    for (const auto& client : kClients)
        AddClientRow(QString::fromLatin1(client[0]), QString::fromLatin1(client[1]));
    auto* pathLabel = new QLabel(QString::fromLatin1(kSavingPathLabel), this);
    pathLabel->setObjectName(QStringLiteral("1093"));
    m_destination = new QLineEdit(this);
    m_destination->setObjectName(QStringLiteral("1042"));
    UseReadOnlyLook(m_destination);
    auto* browse = new QPushButton(QString::fromLatin1(kBrowseText), this);
    browse->setObjectName(QStringLiteral("1035"));
    auto* help = new QLabel(QString::fromLatin1(kHelpText), this);
    help->setObjectName(QStringLiteral("1074"));
    m_excludeDeleted = new QCheckBox(QString::fromLatin1(kExcludeDeletedText), this);
    m_excludeDeleted->setObjectName(QStringLiteral("1084"));
    UseBoldFont(heading);
    UseBoldFont(pathLabel);

    auto* path = new QGridLayout;
    path->addWidget(pathLabel, 0, 0);
    path->addWidget(m_destination, 0, 1);
    path->addWidget(browse, 0, 2);
    path->addWidget(help, 1, 1, 1, 2);
    path->setColumnStretch(1, 1);
    path->setColumnMinimumWidth(1, 320);
    auto* page = new QVBoxLayout(this);
    page->addWidget(heading);
    // Stretch factor 1 gives the client list all spare height; the path row and checkbox keep
    // their natural size.
    page->addWidget(m_grid, 1);
    page->addSpacing(8);
    page->addLayout(path);
    page->addSpacing(8);
    page->addWidget(m_excludeDeleted);
    connect(browse, &QPushButton::clicked, this, &CDlgSavingInMBOX::OnBrowse);
}

void CDlgSavingInMBOX::AddClientRow(const QString& client, const QString& versions)
{
    // The grid owns the item through its parent argument, so the returned pointer is not kept.
    new QTreeWidgetItem(m_grid, QStringList{client, versions});
}

void CDlgSavingInMBOX::OnSetActive()
{
    setFinalPage(true);
    // The checkbox is made bold on each showing rather than at construction; setting bold again
    // has no further effect.
    UseBoldFont(m_excludeDeleted);
}

void CDlgSavingInMBOX::OnBrowse()
{
    // Browse is the only way to change the read-only destination field.
    BrowseSaveFolder(this, m_destination);
}

bool CDlgSavingInMBOX::validatePage()
{
    return OnWizardFinish();
}

bool CDlgSavingInMBOX::OnWizardFinish()
{
    // currentItem alone is not enough, because a row can be current without being selected (for
    // example, after a ctrl-click clears it). Both conditions are checked.
    QTreeWidgetItem* current = m_grid->currentItem();
    if (!current || !current->isSelected()) {
        ShowMessage(QString::fromLatin1(kNoClientText));
        return false;
    }
    // The client is stored before the destination check, so Finish refused for an empty
    // destination still leaves m_strClient updated.
    m_strClient = current->text(0);
    const QString destination = m_destination->text();
    if (destination.isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoDestinationText));
        return false;
    }
    m_strDestination = destination;
    // The checkbox is read only after both checks pass, unlike the folder page, which reads its
    // boxes first.
    m_bExcludeDeleted = m_excludeDeleted->isChecked();
    return true;
}
