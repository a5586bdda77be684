/*
 * Holds the preview's state and emits changed() after every setter. Header, date and item texts
 * are cut down to a shown line or page as they arrive. Each body setter (ShowPage, ShowPlainText,
 * ShowRtf, ShowStatusText) raises the body serial and switches the Body kind, while the header
 * setters leave both alone. The full-page flag is set only by ShowPage given a fixed page name;
 * the other setters that touch it clear it.
 */
#include "platform/MailPreviewModel.h"

#include "platform/ShownText.h"

#include <QFileInfo>

namespace {

const QString kRecipientCount = QStringLiteral(" (%1 recipients)");

// Only the file-name part is compared, so a fixed page matches whatever folder it is loaded from.
bool IsFixedPage(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The start page is a resource of ours in lower case.
    return name.compare(QLatin1String("SelFolder.mht"), Qt::CaseInsensitive) == 0
        || name == QLatin1String("progress.html") || name == QLatin1String("completed.html");
}

// A header line of recipients ("name<address>;name<address>"): its start,
// and how many recipients the whole line holds. A store may list hundreds of
// thousands.
QString ShownRecipientList(const QString& list)
{
    // A list that fits in one shown line is kept whole, with no count appended.
    if (list.size() <= kShownLineLength)
        return list;
    // Recipients are counted as separators plus one: "a<x>;b<y>;c<z>" holds two ';' and so counts
    // 3.
    const qsizetype count = QStringView(list).count(QLatin1Char(';')) + 1;
    return TextStart(list, kShownLineLength) + kMoreMark + kRecipientCount.arg(count);
}

} // namespace

CMailPreviewModel::CMailPreviewModel(QObject* parent) : QObject(parent) {}

void CMailPreviewModel::SetHeaderTexts(const QString& to, const QString& cc, const QString& bcc)
{
    m_strTo = ShownRecipientList(to);
    m_strCc = ShownRecipientList(cc);
    m_strBcc = ShownRecipientList(bcc);
    Q_EMIT changed();
}

void CMailPreviewModel::SetFromSubjectKind(const QString& from, const QString& subject, int kind,
                                           const QString& extra)
{
    m_strFrom = ShownLine(from);
    m_strSubject = ShownLine(subject);
    m_nKind = kind;
    m_strExtra = extra;
    // The headers now stand for an item, or for none: a fixed page no longer
    // fills the view over them.
    m_bFullPage = false;
    Q_EMIT changed();
}

void CMailPreviewModel::SetDateText(const QString& date)
{
    m_strDate = ShownLine(date);
    Q_EMIT changed();
}

void CMailPreviewModel::ShowPage(const QString& path, std::shared_ptr<const CPreviewPage> unpacked)
{
    // The serial goes up before the body switches, so a view that compares it reloads for a new
    // body but not for a header-only change.
    ++m_nBodySerial;
    m_body = Body::Page;
    m_strPagePath = path;
    m_pUnpacked = std::move(unpacked);
    // Any page other than the fixed ones is an item's body, and the headers show over it.
    m_bFullPage = IsFixedPage(path);
    Q_EMIT changed();
}

void CMailPreviewModel::ShowPlainText(const QString& text)
{
    ++m_nBodySerial;
    m_body = Body::PlainText;
    // Plain text carries no unpacked page, so GetUnpackedPage returns null afterwards.
    m_pUnpacked.reset();
    m_strPlainText = ShownPage(text, QString::fromLatin1(kSeeAllOfTheItem));
    m_bFullPage = false;
    Q_EMIT changed();
}

void CMailPreviewModel::ShowRtf(const QString& path, const CRtfContent& content,
                                std::shared_ptr<const CPreviewPage> mail)
{
    ++m_nBodySerial;
    m_body = Body::Rtf;
    m_strRtfPath = path;
    m_bFullPage = false;
    m_pUnpacked = std::move(mail);
    // The content is copied and then cut in the copy, so the caller's content stays whole.
    m_rtf = content;
    m_rtf.text = ShownPage(m_rtf.text, QString::fromLatin1(kSeeAllOfTheItem));
    m_rtf.drawnText = ShownPage(m_rtf.drawnText, QString::fromLatin1(kSeeAllOfTheItem));
    Q_EMIT changed();
}

void CMailPreviewModel::ShowStatusText(const QString& text)
{
    ++m_nBodySerial;
    m_body = Body::Status;
    m_pUnpacked.reset();
    m_strStatus = text;
    Q_EMIT changed();
}

void CMailPreviewModel::SetItemText(const QString& text)
{
    m_strItemText = ShownPage(text, QString::fromLatin1(kSeeAllOfTheItem));
    Q_EMIT changed();
}

void CMailPreviewModel::FillAttachmentList(const QStringList& names)
{
    // Both lists are rebuilt from scratch; the rows and the names stay index-aligned.
    m_attachmentRows.clear();
    m_attachmentNames.clear();
    for (const QString& name : names) {
        // Prepending reverses the order: names ["a.pdf", "note"] give rows ["note.msg", "a.pdf"]
        // and names ["note", "a.pdf"]. The dot test looks at the attachment's own name.
        m_attachmentRows.prepend(ShownLine(name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".msg")));
        m_attachmentNames.prepend(name);
    }
    m_bAttachmentsShown = !names.isEmpty();
    Q_EMIT changed();
}

void CMailPreviewModel::ClearItem()
{
    m_strTo.clear();
    m_strCc.clear();
    m_strBcc.clear();
    m_strFrom.clear();
    m_strSubject.clear();
    m_strExtra.clear();
    // -1 is also the kind the model starts with, meaning no item.
    m_nKind = -1;
    m_strDate.clear();
    m_strItemText.clear();
    m_attachmentRows.clear();
    m_attachmentNames.clear();
    m_bAttachmentsShown = false;
    m_strSourceMail.clear();
    // The headers stand for no item now: a fixed page no longer fills the
    // view over them.
    m_bFullPage = false;
    Q_EMIT changed();
}
