#pragma once
// The "Simple View": the selected item's drawn header, its attachment list,
// its body and, for contacts, tasks, journal entries and appointments, its
// typed text. It shows a CMailPreviewModel that item rendering fills.
#include "platform/MailPreviewModel.h"

#include <QWidget>

class CMessageBodyDlg;
class QFontMetrics;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;

class CPellurnMailPreviewView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBorder = 7;

    explicit CPellurnMailPreviewView(QWidget* parent = nullptr);

    CMailPreviewModel& GetModel() { return *m_pModel; }
    // The view that shows a model (its parent), or null.
    static CPellurnMailPreviewView* ViewOf(CMailPreviewModel* model);

    CMessageBodyDlg* GetBodyDialog() const { return m_pBody; }
    QListWidget* GetAttachmentList() const { return m_pAttachments; }
    QPlainTextEdit* GetItemTextControl() const { return m_pItemText; }

    void ShowStatusText(const QString& text) { m_pModel->ShowStatusText(text); }
    QString GetStatusText() const { return m_pModel->GetStatusText(); }
    void ShowPage(const QString& path) { m_pModel->ShowPage(path); }
    QString GetPagePath() const { return m_pModel->GetPagePath(); }
    void SetHeaderTexts(const QString& to, const QString& cc, const QString& bcc);
    void SetFromSubjectKind(const QString& from, const QString& subject, int kind, const QString& extra)
    {
        m_pModel->SetFromSubjectKind(from, subject, kind, extra);
    }
    void SetDateText(const QString& date) { m_pModel->SetDateText(date); }
    // Nothing of the last item stays: header, typed text and attachments.
    void ClearItem() { m_pModel->ClearItem(); }
    QString GetFromText() const { return m_pModel->GetFromText(); }
    QString GetSubjectText() const { return m_pModel->GetSubjectText(); }

    // A header line as drawn in width: its start, "…" where it does not fit;
    // a recipient line the model cut keeps its count of recipients in view.
    static QString FitHeaderLine(const QFontMetrics& metrics, const QString& text, int width);

    // Positions the children for a client size; also records whether the
    // header draws the "Attachments:" line.
    void Layout(bool hasAttachments, int width, int height);
    bool HasAttachmentsLine() const { return m_bAttachmentsLine; }

    // Opens the chosen attachment from the rendered mail's own bytes, written
    // into a new folder of its own inside folder (the opened-files folder),
    // where it stays while the program runs. The icon test of "1.eeerw"
    // tells an extension no program is registered for.
    void OpenSelected(const QString& folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnModelChanged();
    void OnAttachmentActivated(QListWidgetItem* item);

    CMailPreviewModel* m_pModel;
    CMessageBodyDlg* m_pBody;
    QListWidget* m_pAttachments;
    QPlainTextEdit* m_pItemText;
    bool m_bAttachmentsLine = false;
    int m_nShownBody = -1;
};
