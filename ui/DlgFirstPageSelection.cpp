/*
 * Builds the Select File wizard's information page: a bold prompt, a description and a link button
 * that opens the help at this wizard's page. Three scan-mode radio buttons sit in one exclusive
 * group but stay hidden, with the quick one checked, so validating the page always records the
 * quick scan. Finishing never fails, and the page sets the sheet's title each time it becomes
 * active.
 */
#include "ui/DlgFirstPageSelection.h"

#include "ui/HelpWindow.h"
#include "ui/LinkButton.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Information";
constexpr char kModeLabelText[] =
    "Select a recovery mode to recover user mailbox from corrupted .EDB database.";
constexpr char kMoreInformationText[] = "Click here for more information";
constexpr char kDescriptionText[] =
    "Quorlin is a simple utility to view the OST file data without having MS Outlook.  It "
    "scans healthy as well as corrupted OST files and displays the recoverable data including "
    "the Lost/Deleted Items, highlighting them in red colour.\r\n\r\nSoftware key features are "
    "as follows:\r\n•\tOpens OST files without using MS Outlook\r\n•\tWorks with healthy as well "
    "as corrupted OST files\r\n•\tAllows to open and view emails attachments\r\n•\tPermits "
    "printing and copying of HTML emails";
// There is no web site: the link leads to the help's page on this wizard.
constexpr char kWizardHelpPage[] = "select-file.html";

// Copies the widget's current font before turning on bold, so any family and size set elsewhere
// are kept.
void MakeBold(QWidget* widget)
{
    QFont bold = widget->font();
    bold.setBold(true);
    widget->setFont(bold);
}

} // namespace

CDlgFirstPageSelection::CDlgFirstPageSelection(QWidget* parent)
    : CSheetPage(parent)
{
    BuildControls();
}

void CDlgFirstPageSelection::BuildControls()
{
    auto* modeLabel = new QLabel(kModeLabelText, this);
    modeLabel->setWordWrap(true);
    // The description holds non-ASCII bullet characters, so it is decoded as UTF-8; the other
    // texts are plain.
    auto* description = new QLabel(QString::fromUtf8(kDescriptionText), this);
    description->setObjectName("description");
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* moreInformation = new CLinkButton(kMoreInformationText, this);
    moreInformation->setObjectName("moreInformation");

    m_quickRadio = new QRadioButton(this);
    m_rawRadio = new QRadioButton(this);
    m_advanceRadio = new QRadioButton(this);
    auto* modes = new QButtonGroup(this);
    // The button group makes the three radios exclusive, so at most one of them is checked at a
    // time.
    for (QRadioButton* radio : {m_quickRadio, m_rawRadio, m_advanceRadio}) {
        modes->addButton(radio);
        MakeBold(radio);
        radio->hide();
    }
    m_quickRadio->setChecked(true);
    MakeBold(modeLabel);

    auto* page = new QVBoxLayout(this);
    page->addWidget(modeLabel);
    // Stretch 1 gives the description all spare height, while the link keeps its own size at the
    // left.
    page->addWidget(description, 1);
    page->addWidget(moreInformation, 0, Qt::AlignLeft);

    connect(moreInformation, &QPushButton::clicked, this,
            &CDlgFirstPageSelection::OnMoreInformation);
}

void CDlgFirstPageSelection::OnSetActive()
{
    if (CDravoPropSheet* sheet = Sheet())
        sheet->setWindowTitle(kCaption);
}

bool CDlgFirstPageSelection::validatePage()
{
    return OnWizardFinish();
}

// Each checked radio overwrites the mode, and the group's exclusivity lets only one branch apply.
// Since the radios are hidden, the quick radio checked at build time decides. The method always
// returns true, so the page never blocks the wizard.
bool CDlgFirstPageSelection::OnWizardFinish()
{
    if (m_quickRadio->isChecked())
        m_nScanMode = SCAN_QUICK;
    if (m_rawRadio->isChecked())
        m_nScanMode = SCAN_RAW;
    if (m_advanceRadio->isChecked())
        m_nScanMode = SCAN_ADVANCE;
    return true;
}

void CDlgFirstPageSelection::OnMoreInformation()
{
    // Owned by the wizard, so that its modal run does not block the window.
    if (CHelpWindow* help = CHelpWindow::Open(window()))
        help->FollowLink(QUrl(kWizardHelpPage));
}
