/*
 * Builds the page that sets the split size and an optional store-name prefix for one PST output.
 * The split combo lists nine choices, and its index is the recorded split code. The prefix edit is
 * enabled only while its check box is on. Next records the split code and, when the box is on, a
 * prefix that must be non-empty, free of forbidden characters and at most ten characters long.
 */
#include "ui/DlgSaving2_1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Manage Recovered PST";
constexpr char kHeading[] = "Manage recovered PST data using Split option and Attach prefix to store name.";
constexpr char kSplitLabel[] = "Split option : ";
constexpr char kPrefixCheckText[] = "Attach prefix to store name ";
constexpr char kPrefixLabel[] = "Store name prefix : ";
constexpr char kSplitHelp[] = "Select \"Do not split file\" option if you want to create single PST file.\r\n"
                              "Select other PST size split options, if you want to split the PST file after a "
                              "particular size.";
constexpr char kPrefixHelp[] = "Select \"Attach prefix to store name\" option to add prefix to store name that will be "
                               "visible in Ms Outlook.";
constexpr char kNoPrefixText[] = "Please provide prefix";
constexpr char kForbiddenCharacters[] = "\\/:*?\"<>|";
constexpr char kForbiddenPrefixText[] = "Prefix can't contain any of the following characters:\r\n";
constexpr char kLongPrefixText[] = "Prefix cannot be greater than 10 characters";
constexpr int kMaxPrefixLength = 10;

// The order defines the split code: the combo index stored in m_nSplitOption is the position in
// this list.
const char* const kSplitOptions[] = {
    "Do not split file",      "Split file after 1gb",   "Split file after 1.5 gb",
    "Split file after 2gb",   "Split file after 2.5gb", "Split file after 3gb",
    "Split file after 3.5gb", "Split file after 4gb",   "Split file after 5gb",
};

QLabel* Label(const QString& text, const char* id, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(id));
    return label;
}

} // namespace

CDlgSaving2_1::CDlgSaving2_1(QWidget* parent) : CSheetPage(parent)
{
    OnInitDialog();
}

void CDlgSaving2_1::OnInitDialog()
{
    UseSavingPageBrush();
    m_heading = Label(QString::fromLatin1(kHeading), "1062", this);
    m_heading->setWordWrap(true);
    auto* splitLabel = Label(QString::fromLatin1(kSplitLabel), "1092", this);
    m_split = new QComboBox(this);
    m_split->setObjectName(QStringLiteral("1090"));
    for (const char* option : kSplitOptions)
        m_split->addItem(QString::fromLatin1(option));
    m_split->setCurrentIndex(0);
    auto* splitHelp = Label(QString::fromLatin1(kSplitHelp), "1074", this);
    splitHelp->setWordWrap(true);
    m_prefixCheck = new QCheckBox(QString::fromLatin1(kPrefixCheckText), this);
    m_prefixCheck->setObjectName(QStringLiteral("1052"));
    auto* prefixLabel = Label(QString::fromLatin1(kPrefixLabel), "1091", this);
    m_prefix = new QLineEdit(this);
    m_prefix->setObjectName(QStringLiteral("1042"));
    // Starts disabled to match the unchecked prefix box; OnPrefixCheck keeps the two in step.
    m_prefix->setEnabled(false);
    auto* prefixHelp = Label(QString::fromLatin1(kPrefixHelp), "1075", this);
    prefixHelp->setWordWrap(true);
    for (QWidget* widget : {static_cast<QWidget*>(m_heading), static_cast<QWidget*>(splitLabel),
                            static_cast<QWidget*>(prefixLabel), static_cast<QWidget*>(m_prefixCheck)})
        UseBoldFont(widget);

    auto* grid = new QGridLayout;
    grid->addWidget(splitLabel, 0, 0);
    grid->addWidget(m_split, 0, 1, Qt::AlignLeft);
    grid->addWidget(splitHelp, 1, 1, 1, 2);
    grid->addWidget(m_prefixCheck, 2, 0, 1, 2);
    grid->addWidget(prefixLabel, 3, 0);
    grid->addWidget(m_prefix, 3, 1, Qt::AlignLeft);
    grid->addWidget(prefixHelp, 4, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    auto* page = new QVBoxLayout(this);
    page->addWidget(m_heading);
    page->addSpacing(16);
    page->addLayout(grid);
    page->addStretch(1);
    // toggled fires only on a change, so the initial disabled state is set above rather than by
    // this connection.
    connect(m_prefixCheck, &QCheckBox::toggled, this, &CDlgSaving2_1::OnPrefixCheck);
}

void CDlgSaving2_1::OnSetActive()
{
    if (CDravoPropSheet* sheet = Sheet())
        sheet->setWindowTitle(QString::fromLatin1(kCaption));
    m_heading->setText(QString::fromLatin1(kHeading));
}

void CDlgSaving2_1::OnPrefixCheck()
{
    m_prefix->setEnabled(m_prefixCheck->isChecked());
}

bool CDlgSaving2_1::validatePage()
{
    return OnWizardNext();
}

bool CDlgSaving2_1::OnWizardNext()
{
    // With the box off, any typed prefix is ignored and the recorded prefix is cleared.
    if (!m_prefixCheck->isChecked()) {
        m_strPrefix.clear();
        m_nSplitOption = m_split->currentIndex();
        return true;
    }
    // m_strPrefix takes the typed text before the checks. After a refused Next it therefore holds
    // the rejected text, while m_nSplitOption keeps its earlier value.
    m_strPrefix = m_prefix->text();
    if (m_strPrefix.isEmpty()) {
        ShowMessage(QString::fromLatin1(kNoPrefixText));
        return false;
    }
    // Each forbidden character is tested separately, and the message lists all of them.
    for (const char c : QByteArrayView(kForbiddenCharacters)) {
        if (m_strPrefix.contains(QLatin1Char(c))) {
            ShowMessage(QString::fromLatin1(kForbiddenPrefixText) + QString::fromLatin1(kForbiddenCharacters));
            return false;
        }
    }
    // Example: a ten-character prefix passes and an eleven-character one is refused. Length counts
    // UTF-16 units, so a character outside the basic plane counts twice.
    if (m_strPrefix.size() > kMaxPrefixLength) {
        ShowMessage(QString::fromLatin1(kLongPrefixText));
        return false;
    }
    m_nSplitOption = m_split->currentIndex();
    return true;
}
