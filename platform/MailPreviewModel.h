#pragma once
// What the mail preview shows, held without a window so that item rendering
// can fill it in any mode and tests can read it back: the header texts and
// item kind, the body (a page, plain text or an RTF body), the typed item text
// and the attachment list. The preview view shows it and follows changed().
// It holds each text as a widget takes it: a header line or a list row at
// most a line's worth, a text page a page's (platform/ShownText.h); the
// item's saved files and its opened attachments keep every character.
#include "platform/RtfReader.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// A mail as the page view shows it (properties/PreviewPage.h); the model
// only carries it from the item rendering to the view.
class CPreviewPage;

class CMailPreviewModel : public QObject
{
    Q_OBJECT
public:
    enum class Body { Status, Page, PlainText, Rtf };

    // The view that shows the model is its parent.
    explicit CMailPreviewModel(QObject* parent = nullptr);

    void SetHeaderTexts(const QString& to, const QString& cc, const QString& bcc);
    void SetFromSubjectKind(const QString& from, const QString& subject, int kind, const QString& extra);
    void SetDateText(const QString& date);
    // A fixed page ("SelFolder.mht", "progress.html", "completed.html") fills
    // the whole preview; any other page is an item's body. unpacked: the
    // file as read for the page view already, away from the window's thread
    // (a mail of many megabytes takes long to read); without it the view
    // reads path itself.
    void ShowPage(const QString& path, std::shared_ptr<const CPreviewPage> unpacked = nullptr);
    void ShowPlainText(const QString& text);
    // The RTF body read from path (ReadRtf), which the preview shows whatever
    // later happens to the work folder; mail: the item's mail as unpacked,
    // whose parts a page wrapped in the RTF shows (without it the view reads
    // the source mail).
    void ShowRtf(const QString& path, const CRtfContent& content, std::shared_ptr<const CPreviewPage> mail = nullptr);
    void ShowStatusText(const QString& text);
    void SetItemText(const QString& text);
    // Names as the list shows them: last first, ".msg" added to a name
    // without a dot, a long name's start only (only for the list; the
    // attachment keeps its name).
    void FillAttachmentList(const QStringList& names);
    // No item is shown: empty header texts (kind -1), no date, no typed
    // text, no attachment rows and no mail they could be opened from. The
    // body is left to the caller, which shows its own text or page.
    void ClearItem();

    QString GetFromText() const { return m_strFrom; }
    QString GetToText() const { return m_strTo; }
    QString GetCcText() const { return m_strCc; }
    QString GetBccText() const { return m_strBcc; }
    QString GetSubjectText() const { return m_strSubject; }
    QString GetDateText() const { return m_strDate; }
    int GetKind() const { return m_nKind; }
    Body GetBody() const { return m_body; }
    QString GetPagePath() const { return m_strPagePath; }
    QString GetPlainText() const { return m_strPlainText; }
    QString GetRtfPath() const { return m_strRtfPath; }
    // What ShowPage or ShowRtf was given unpacked; null for none.
    const std::shared_ptr<const CPreviewPage>& GetUnpackedPage() const { return m_pUnpacked; }
    const CRtfContent& GetRtfContent() const { return m_rtf; }
    QString GetStatusText() const { return m_strStatus; }
    QString GetItemText() const { return m_strItemText; }
    // The list's rows, top first.
    QStringList GetAttachmentRows() const { return m_attachmentRows; }
    // The list's name for each row: the attachment's own name.
    QStringList GetAttachmentNames() const { return m_attachmentNames; }
    bool HasAttachments() const { return m_bAttachmentsShown; }
    bool IsFullPage() const { return m_bFullPage; }
    // Raised whenever the body changes, so a view reloads only then.
    int GetBodySerial() const { return m_nBodySerial; }
    // The composed mail the attachments come from (empty without one).
    void SetSourceMail(const QString& emlPath) { m_strSourceMail = emlPath; }
    QString GetSourceMail() const { return m_strSourceMail; }

Q_SIGNALS:
    void changed();

private:
    QString m_strFrom = QStringLiteral("From");
    QString m_strTo = QStringLiteral("To");
    QString m_strCc;
    QString m_strBcc;
    QString m_strSubject;
    QString m_strDate = QStringLiteral("Date");
    QString m_strExtra;
    int m_nKind = -1;
    Body m_body = Body::Status;
    QString m_strPagePath;
    QString m_strPlainText;
    QString m_strRtfPath;
    CRtfContent m_rtf;
    std::shared_ptr<const CPreviewPage> m_pUnpacked;
    QString m_strStatus;
    QString m_strItemText;
    QStringList m_attachmentRows;
    QStringList m_attachmentNames;
    bool m_bAttachmentsShown = false;
    bool m_bFullPage = true;
    int m_nBodySerial = 0;
    QString m_strSourceMail;
};
