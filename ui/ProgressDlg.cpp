#include "ui/ProgressDlg.h"
#include "ui/FrameTexts.h"

#include "platform/MessageBoxService.h"
#include "platform/WindowMessages.h"
#include "platform/widgets/PlaceClearOfDialogs.h"
#include "platform/widgets/StatusBindings.h"
#include "platform/widgets/TitleBarWidth.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

constexpr int kTimerMs = 1000;
const QColor kBackground(238, 238, 244);
const QColor kBlinkRed(255, 0, 0);

// Status texts come from the store file; they must never be read as markup.
QLabel* MakeStatusLine(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CProgressDlg::CProgressDlg(QObject* owner, QWidget* parent)
    : QDialog(parent), m_pOwner(owner)
{
    setWindowTitle("Processing...");
    setModal(false);
    setMinimumSize(400, 285);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    m_animate = new QProgressBar(this);
    m_animate->setRange(0, 0);
    m_animate->setTextVisible(false);
    m_staticStep = MakeStatusLine(this);
    m_staticInfo = MakeStatusLine(this);
    m_staticDetail = MakeStatusLine(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_btnCancel = new QPushButton("Cancel", this);
    connect(m_btnCancel, &QPushButton::clicked, this, &CProgressDlg::OnCancel);
    ShowStaticTextIn(&m_stepText, m_staticStep);
    ShowStaticTextIn(&m_infoText, m_staticInfo);
    ShowStaticTextIn(&m_detailText, m_staticDetail);
    ShowProgressIn(&m_progressCtrl, m_progress);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(m_animate), static_cast<QWidget*>(m_staticStep),
                       static_cast<QWidget*>(m_staticInfo), static_cast<QWidget*>(m_staticDetail),
                       static_cast<QWidget*>(m_progress)})
        layout->addWidget(w);
    layout->addWidget(m_btnCancel, 0, Qt::AlignRight);

    m_timer.start(kTimerMs, this);
    KeepTitleWhole(*this);
    // What opens beside a run (refusals, About, the settings) leaves the
    // run's status and its Cancel in view.
    KeepInView(*this);
}

void CProgressDlg::SetSkipPresentation(bool skip)
{
    QFont font = m_staticDetail->font();
    font.setBold(skip);
    m_staticDetail->setFont(font);
    m_btnCancel->setText(skip ? "Skip" : "Cancel");
    m_bBlink = skip;
}

void CProgressDlg::ShowScanWarning(const QString& text)
{
    AfxMessageBox(text);
}

void CProgressDlg::ClearStatus()
{
    m_stepText.SetWindowText(QString());
    m_infoText.SetWindowText(QString());
    m_detailText.SetWindowText(QString());
    m_progressCtrl.SetPos(0);
}

void CProgressDlg::OnTimer()
{
    if (!m_bKeepVisible)
        hide();
    if (m_bBlink) {
        SetDetailColor(m_bBlinkPhase ? QColor(Qt::black) : kBlinkRed);
        m_bBlinkPhase = !m_bBlinkPhase;
    } else {
        SetDetailColor(Qt::black);
    }
}

void CProgressDlg::OnCancel()
{
    // Cancel is pressed while the operation pumps the window's events: a
    // question that waited there for its answer would hold the operation
    // until answered. It is asked without waiting, Yes stops the operation
    // then, and the question goes when the operation ends: a Yes given later
    // would stop the next one.
    AfxRunMessageBox(kStopProcessQuestion, MB_YESNO, [owner = QPointer<QObject>(m_pOwner)](int answer) {
        if (owner && answer == IDYES)
            SendMessage(owner, WMU_CANCEL_REQUEST, 0, 0);
    });
}

void CProgressDlg::reject()
{
    OnCancel();
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

void CProgressDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        OnTimer();
    QDialog::timerEvent(event);
}

void CProgressDlg::SetDetailColor(const QColor& color)
{
    QPalette palette = m_staticDetail->palette();
    palette.setColor(QPalette::WindowText, color);
    m_staticDetail->setPalette(palette);
    m_staticDetail->update();
}
