#include "ui/AboutDlg.h"
#include "ui/LinkButton.h"

#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "About Quorlin - Version 15.0 ";
constexpr char kHomepage[] = "Software Homepage";
constexpr char kMaker[] = "Copyright (C) Vandrel. All rights reserved.";

CLinkButton* AddLink(QVBoxLayout* layout, int id, const QString& text)
{
    auto* link = new CLinkButton(text);
    link->setObjectName(QString::number(id));
    layout->addWidget(link, 0, Qt::AlignHCenter);
    return link;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    m_wndText = new QLabel(QString("Quorlin \n Version 15.0\n") + kMaker + "\nSales: " + kSalesAddress
                           + "\nSupport: " + kSupportAddress);
    m_wndText->setObjectName("1053");
    m_wndText->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_wndText);
    // There is no web site: the homepage link leads to the program's own help.
    m_wndHomepage = AddLink(layout, 1095, kHomepage);
    m_wndSales = AddLink(layout, 1093, kSalesAddress);
    m_wndSupport = AddLink(layout, 1096, kSupportAddress);
    connect(m_wndHomepage, &QPushButton::clicked, this, &CAboutDlg::OnHomepage);
    connect(m_wndSales, &QPushButton::clicked, this, [this] { OnMail(kSalesAddress); });
    connect(m_wndSupport, &QPushButton::clicked, this, [this] { OnMail(kSupportAddress); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    KeepTitleWhole(*this);
}

// Opened while this modal box runs, the help would be blocked by it and end
// up behind the main window once it closes: the box closes first, and the
// frame opens the help on top.
void CAboutDlg::OnHomepage()
{
    m_bHelpWanted = true;
    accept();
}

void CAboutDlg::OnMail(const char* address)
{
    // A failure to start a mail program is not reported.
    OpenUrl(QUrl(QString("mailto:") + address));
}
