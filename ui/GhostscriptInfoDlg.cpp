/*
 * Builds the notice that Ghostscript is missing, stacked top to bottom: a wrapped explanation, a
 * link-styled button that shows the download address, a closing sentence and a default OK button.
 * A click on the link runs OnLink, which hands the same address to OpenUrl, and OK accepts the
 * dialog.
 */
#include "ui/GhostscriptInfoDlg.h"
#include "ui/LinkButton.h"

#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Information";
constexpr char kNeedsText[] =
    "Ghostscript needs to be installed to convert PST file(s) to PDF. Download the Ghostscript from the following url :";
constexpr char kAgainText[] = "Start the conversion again after installing Ghostscript.";

} // namespace

CGhostscriptInfoDlg::CGhostscriptInfoDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    m_wndNeeds = new QLabel(kNeedsText);
    m_wndNeeds->setWordWrap(true);
    layout->addWidget(m_wndNeeds);
    m_wndLink = new CLinkButton(kDownloadAddress);
    // Each object name matches the id noted beside the member in the header.
    m_wndLink->setObjectName("1034");
    layout->addWidget(m_wndLink, 0, Qt::AlignLeft);
    m_wndAgain = new QLabel(kAgainText);
    layout->addWidget(m_wndAgain);
    m_wndOk = new QPushButton("OK");
    m_wndOk->setObjectName("1");
    // As the default button, OK is what Enter presses.
    m_wndOk->setDefault(true);
    layout->addWidget(m_wndOk, 0, Qt::AlignHCenter);
    connect(m_wndLink, &QPushButton::clicked, this, &CGhostscriptInfoDlg::OnLink);
    connect(m_wndOk, &QPushButton::clicked, this, &QDialog::accept);
    KeepTitleWhole(*this);
}

void CGhostscriptInfoDlg::OnLink()
{
    // A browser that cannot be started is not reported; the address is on show.
    OpenUrl(QUrl(kDownloadAddress));
}
