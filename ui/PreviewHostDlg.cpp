/*
 * Hosts one preview view in a resizable, modeless dialog with minimize and maximize buttons.
 * Create makes the view as a child and sets the starting size, and resizeEvent keeps the view
 * covering the whole client area. Closing deletes the view and clears the pointer, so GetView
 * returns null afterwards.
 */
#include "ui/PreviewHostDlg.h"

#include "ui/PellurnMailPreviewView.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {

constexpr int kViewId = 220;
constexpr int kInitialWidth = 640;
constexpr int kInitialHeight = 480;

} // namespace

CPreviewHostDlg::CPreviewHostDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setModal(false);
    setSizeGripEnabled(true);
}

bool CPreviewHostDlg::Create()
{
    CreateHostedView();
    resize(kInitialWidth, kInitialHeight);
    return true;
}

bool CPreviewHostDlg::CreateHostedView()
{
    m_pView = new CPellurnMailPreviewView(this);
    m_pView->setObjectName(QString::number(kViewId));
    m_pView->setWindowTitle("Simple");
    m_pView->setGeometry(rect());
    m_pView->show();
    return true;
}

void CPreviewHostDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_pView)
        m_pView->setGeometry(rect());
}

// Enter and Escape never close a preview window.
void CPreviewHostDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Accepting these keys here stops QDialog's own handling, where Enter would press a default
    // button and Escape would reject and hide the dialog.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPreviewHostDlg::closeEvent(QCloseEvent* event)
{
    OnClose();
    QDialog::closeEvent(event);
}

void CPreviewHostDlg::OnClose()
{
    delete m_pView;
    m_pView = nullptr;
}
