#pragma once
// The modeless "Processing..." window of an open and scan: three status lines,
// a bar and Cancel. The store engine writes the lines and the bar; the window
// animates, blinks the detail line on request and hides itself whenever it is
// not meant to be visible.
#include "platform/ProgressCtrl.h"
#include "platform/StaticText.h"
#include "store/ScanPresentation.h"

#include <QBasicTimer>
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDlg : public QDialog, public CScanPresentation
{
    Q_OBJECT
public:
    // owner receives WMU_CANCEL_REQUEST on a confirmed Cancel.
    explicit CProgressDlg(QObject* owner, QWidget* parent = nullptr);

    // The skip presentation of the lost-item search: bold detail line, the button
    // reads "Skip" and the line blinks; false restores the normal one.
    void SetSkipPresentation(bool skip) override;
    // A scan warning (a failed read, lists that could not be written, an
    // unusable snapshot), shown in a message box.
    void ShowScanWarning(const QString& text) override;

    // Empties the three lines and sets the bar to 0, before an open.
    void ClearStatus();

    // One tick of the window's once-a-second timer.
    void OnTimer();

    // The Cancel (or Skip) button and Escape: asks, and on Yes sends the request.
    void OnCancel();

    QLabel* m_staticDetail;   // third line: details of the current step
    QLabel* m_staticInfo;     // second line: general information
    QLabel* m_staticStep;     // first line: the step
    QProgressBar* m_progress; // percent, 0 to 100
    QProgressBar* m_animate;  // looping activity animation
    QPushButton* m_btnCancel;
    // What the store engine writes; the lines and the bar above show it.
    CStaticText m_stepText;
    CStaticText m_infoText;
    CStaticText m_detailText;
    CProgressCtrl m_progressCtrl;
    bool m_bKeepVisible = false;
    bool m_bBlink = false;
    bool m_bBlinkPhase = true;

    // Escape asks the same question as the button; the window never closes itself.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void SetDetailColor(const QColor& color);

    QObject* m_pOwner;
    QBasicTimer m_timer;
};
