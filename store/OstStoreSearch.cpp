// A message of a Find run: tested against the criteria and added to the
// result grid, or counted for an analysis report.
#include "store/MessageSummary.h"

#include "platform/ItemGrid.h"
#include "platform/ShownText.h"
#include "platform/StringHelpers.h"
#include "store/ListingDates.h"

namespace {

constexpr uint16_t kPropDisplayTo = 0x0E04;

// Find result grid columns.
constexpr size_t kFindColImportance = 0;
constexpr size_t kFindColIcon = 1;
constexpr size_t kFindColAttachment = 2;
constexpr size_t kFindColFrom = 3;
constexpr size_t kFindColSubject = 4;
constexpr size_t kFindColReceived = 5;
constexpr size_t kFindColFolder = 6;
// Hidden: 1 for a Lost/Deleted message, so a save of the result treats it as
// the item list treats its row.
constexpr size_t kFindColLost = 7;
constexpr size_t kFindColNid = 8;
constexpr size_t kFindColBidData = 9;
constexpr size_t kFindColBidSub = 10;
constexpr size_t kFindColPath = 12;

const QString kRecipientArrow = QStringLiteral(" -> ");

// Lower-cases A to Z only, the counterpart of the search's upper-casing.
QString LowerAscii(QString text)
{
    for (QChar& c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return text;
}

QString CutBeforeLastBlank(const QString& text)
{
    const qsizetype at = ReverseFind(text, QLatin1Char(' '));
    return at < 0 ? QString() : Left(text, at);
}

// A message without a delivery time has no date to compare, so it fails an
// active bound instead of being compared as some default date.
bool PassesDateBounds(const CFindCriteria& criteria, const QString& deliveryTime)
{
    if (!criteria.m_bUseBefore && !criteria.m_bUseAfter)
        return true;
    const COleDateTime received = ParseTimeText(deliveryTime);
    if (received.GetStatus() != COleDateTime::valid)
        return false;
    if (criteria.m_bUseBefore && !(received < criteria.m_dtBefore))
        return false;
    return !criteria.m_bUseAfter || received > criteria.m_dtAfter;
}

} // namespace

void COstStore::HandleSearchMessage(const CPropertyList& props, const CMessageSummary& summary,
                                    const CItemRowRef& row, uint8_t lost)
{
    if (!m_pFindCriteria)
        return;
    CFindCriteria& criteria = *m_pFindCriteria;
    const QString displayTo = props.GetString(kPropDisplayTo, false);
    const bool find = criteria.m_nReportKind == kReportFind;
    if (find && !MatchesFindCriteria(criteria, summary, displayTo))
        return;
    // Every kind of run tells how many of the messages it counted are
    // unread, by the same rule, whether or not a result row is added.
    ++m_nFound;
    if (IsUnreadMail(summary))
        ++m_nUnread;
    if (find)
        AddFindRow(criteria, summary, row, lost);
    else
        CountForReport(criteria, summary, displayTo);
}

bool COstStore::MatchesFindCriteria(const CFindCriteria& criteria, const CMessageSummary& summary,
                                    const QString& displayTo) const
{
    if (!criteria.m_strTo.isEmpty() && !UpperAscii(displayTo).contains(criteria.m_strTo))
        return false;
    if (!PassesDateBounds(criteria, summary.deliveryTime))
        return false;
    if (!criteria.m_strFrom.isEmpty() && !UpperAscii(summary.senderName).contains(criteria.m_strFrom)
        && !UpperAscii(summary.senderAddress).contains(criteria.m_strFrom))
        return false;
    if (!criteria.m_strSubject.isEmpty() && !UpperAscii(summary.fullSubject).contains(criteria.m_strSubject))
        return false;
    return criteria.m_bHasAttachments != 1 || (summary.flags & kMsgFlagHasAttach);
}

void COstStore::AddFindRow(const CFindCriteria& criteria, const CMessageSummary& summary, const CItemRowRef& row,
                           uint8_t lost)
{
    if (!m_pItemGrid)
        return;
    CItemGridRow cells = m_pItemGrid->CreateRow();
    if (summary.flags & kMsgFlagHasAttach)
        cells.SetImage(kFindColAttachment, kImageAttachment);
    cells.SetImage(kFindColIcon, RowKindImage(summary));
    const int importance = RowImportanceImage(summary);
    if (importance >= 0)
        cells.SetImage(kFindColImportance, importance);
    // The search read the whole texts to match them; the row shows their start.
    cells.SetText(kFindColFrom, ShownLine(summary.senderText));
    cells.SetText(kFindColSubject, ShownLine(summary.fullSubject));
    cells.SetText(kFindColReceived, summary.deliveryTime);
    cells.SetText(kFindColFolder, criteria.m_strFolder);
    cells.SetPayload(kFindColNid, row.nid);
    cells.SetPayload(kFindColBidData, row.bidData);
    cells.SetPayload(kFindColBidSub, row.bidSub);
    if (lost)
        cells.SetPayload(kFindColLost, 1);
    cells.SetText(kFindColPath, m_strSourcePath);
    m_pItemGrid->AddRow(std::move(cells), true);
}

void COstStore::CountForReport(CFindCriteria& criteria, const CMessageSummary& summary, const QString& displayTo)
{
    switch (criteria.m_nReportKind) {
    case kReportMessageClass:
        criteria.AddReportCount(summary.messageClass);
        break;
    case kReportDay:
        criteria.AddReportCount(CutBeforeLastBlank(CutBeforeLastBlank(summary.deliveryTime)));
        break;
    case kReportSender:
        criteria.AddReportCount(LowerAscii(summary.senderText));
        break;
    case kReportSenderRecipient: {
        // An empty element ("a;;b") is passed over; the recipients after it
        // still count.
        QString rest = LowerAscii(displayTo) + QLatin1Char(';');
        const QString sender = summary.senderText.trimmed();
        for (qsizetype at = Find(rest, QLatin1Char(';')); at >= 0; at = Find(rest, QLatin1Char(';'))) {
            if (at > 0) {
                const QString part = Left(rest, at).trimmed();
                criteria.AddReportCount(LowerAscii(sender + kRecipientArrow + part).trimmed());
            }
            rest = Mid(rest, at + 1);
        }
        break;
    }
    default:
        break;
    }
}
