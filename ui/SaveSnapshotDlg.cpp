/*
 * Lets the user pick a folder and a file name for a scan snapshot. DoModal puts m_strLabel into
 * the label and then runs the dialog. OK goes through OnOK, which accepts only when CheckChoice
 * finds nothing wrong, and only then stores the full path in m_strSnapshotPath.
 */
#include "ui/SaveSnapshotDlg.h"
#include "ui/BrowsePathEdit.h"
#include "ui/FrameTexts.h"

#include "platform/MessageBoxService.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char kSnapshotExtension[] = ".qsnonp";
// Snapshot paths stay inside the 260-unit path fields of the older format,
// with room for the temporary name a save writes first.
constexpr qsizetype kMaxSnapshotPathLength = 256;
constexpr char kBrowseText[] = "...";

} // namespace

CSaveSnapshotDlg::CSaveSnapshotDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kSaveSnapshotCaption);
    m_staticLabel = new QLabel(this);
    m_staticLabel->setObjectName("1069");
    m_staticLabel->setTextFormat(Qt::PlainText);
    m_staticLabel->setWordWrap(true);
    m_editLocation = new CBrowsePathEdit(this);
    m_editLocation->setObjectName("1042");
    m_editName = new QLineEdit(this);
    m_editName->setObjectName("1043");

    auto* browse = new QPushButton(kBrowseText, this);
    connect(browse, &QPushButton::clicked, m_editLocation, &CBrowsePathEdit::BrowseForFolder);
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(m_editLocation);
    locationRow->addWidget(browse);
    auto* fields = new QFormLayout;
    fields->addRow(kSaveSnapshotLocationLabel, locationRow);
    fields->addRow(kSaveSnapshotNameLabel, m_editName);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSaveSnapshotDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_staticLabel);
    layout->addLayout(fields);
    layout->addWidget(buttons);
    KeepTitleWhole(*this);
}

int CSaveSnapshotDlg::DoModal()
{
    OnInitDialog();
    // Converts Qt's result to IDOK or IDCANCEL, so Cancel or closing the window gives IDCANCEL.
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CSaveSnapshotDlg::OnInitDialog()
{
    m_staticLabel->setText(m_strLabel);
}

void CSaveSnapshotDlg::OnOK()
{
    QString path;
    const QString failure = CheckChoice(path);
    if (!failure.isEmpty()) {
        AfxMessageBox(failure);
        return;
    }
    m_strSnapshotPath = path;
    // done is used instead of accept because accept is overridden to call OnOK, which would loop.
    done(QDialog::Accepted);
}

QString CSaveSnapshotDlg::CheckChoice(QString& path) const
{
    QString location = m_editLocation->text();
    const QString name = m_editName->text();
    // The checks run in a fixed order and the first failure wins: empty location, location not
    // found, empty name, existing file, then too long a path.
    if (location.isEmpty())
        return kSelectPathText;
    if (!QFileInfo::exists(location))
        return kInvalidPathText;
    if (name.isEmpty())
        return kProvideFileNameText;
    // A separator is added only when missing, so "/home/u" and "/home/u/" with name "a" both give
    // "/home/u/a.qsnonp".
    if (!location.endsWith('/'))
        location += '/';
    path = location + name + kSnapshotExtension;
    // An existing snapshot is never overwritten, and this check comes before the length check.
    if (QFileInfo::exists(path))
        return kSnapshotExistsText;
    // The length counts the whole path with its extension, and 256 units or more is refused.
    if (path.size() >= kMaxSnapshotPathLength)
        return kSnapshotNameTooLongText;
    return {};
}
