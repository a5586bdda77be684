// One listed message: its property context read in header-only mode, turned
// into an item-list row, a planner appointment or a contact card.
#include "store/MessageSummary.h"

#include "platform/ContactCardGrid.h"
#include "platform/ItemGrid.h"
#include "platform/LittleEndian.h"
#include "platform/PlannerCtrl.h"
#include "platform/ShownText.h"
#include "platform/StringHelpers.h"
#include "store/ItemKind.h"
#include "store/ListingDates.h"

namespace {

constexpr uint64_t kMaxSummaryBlock = 0x10000;
constexpr int kContactFolderKind = 11;
constexpr size_t kRedrawEveryRows = 30;

constexpr uint16_t kPropImportance = 0x0017;
constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropSubjectPrefix = 0x003D;
constexpr uint16_t kPropTransportHeaders = 0x007D;
constexpr uint16_t kPropSenderName = 0x0C1A;
constexpr uint16_t kPropSenderAddress = 0x0C1F;
constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr uint16_t kPropMessageFlags = 0x0E07;
constexpr uint16_t kPropIconIndex = 0x1080;
// A sender address some clients keep beside the X.500 one; read by this fixed id.
constexpr uint16_t kPropSenderSmtpText = 0x8235;
constexpr uint32_t kLidAppointmentStart = 0x820D;
constexpr uint32_t kLidAppointmentEnd = 0x820E;

// Item-list columns.
constexpr size_t kColImportance = 0;
constexpr size_t kColIcon = 1;
constexpr size_t kColAttachment = 2;
constexpr size_t kColFrom = 3;
constexpr size_t kColSubject = 4;
constexpr size_t kColNid = 6;
constexpr size_t kColDateTime = 7;
constexpr size_t kColStatus = 8;
constexpr size_t kColBidData = 9;
constexpr size_t kColBidSub = 10;
constexpr size_t kColFolderName = 11;

const QString kStatusLost = QStringLiteral("Lost/Deleted");
const QString kStatusExisting = QStringLiteral("Existing");
constexpr COLORREF kLostColor = RGB(255, 0, 0);
constexpr COLORREF kExistingColor = RGB(0, 0, 0);
constexpr COLORREF kExistingStatusColor = RGB(34, 177, 76);
constexpr COLORREF kUnreadBackColor = RGB(245, 245, 245);

// The appointment times: 8 bytes a FILETIME, 4 bytes its low part, else 0
// (also for a time the store's map does not list).
uint64_t FileTimeValue(const CPropertyList& props, uint16_t propId)
{
    if (propId == kNoNamedPropId)
        return 0;
    const CPropertyItem* item = props.Find(propId);
    if (!item)
        return 0;
    if (item->cb == 8 && item->value.size() >= 8)
        return ReadLE64(item->value.data());
    return props.GetLong(propId);
}

bool ShowsNothing(const CMessageSummary& summary)
{
    return summary.senderText.isEmpty() && summary.fullSubject.isEmpty() && summary.deliveryTime.isEmpty();
}

} // namespace

int RowKindImage(const CMessageSummary& summary)
{
    if (summary.itemKind != kItemKindMail)
        return summary.itemKind;
    if ((summary.iconIndex & kIconRepliedMask) == kIconRepliedMask)
        return kImageReplied;
    if ((summary.iconIndex & kIconForwardedMask) == kIconForwardedMask)
        return kImageForwarded;
    return (summary.flags & kMsgFlagRead) ? kImageReadMail : kImageUnreadMail;
}

bool IsUnreadMail(const CMessageSummary& summary)
{
    return summary.itemKind == kItemKindMail && RowKindImage(summary) == kImageUnreadMail;
}

int RowImportanceImage(const CMessageSummary& summary)
{
    if (summary.importance == kImportanceLow)
        return kImageLowImportance;
    if (summary.importance == kImportanceHigh)
        return kImageHighImportance;
    return -1;
}

bool COstStore::ReadMessageSummary(uint64_t ib, uint64_t cb, uint64_t bidData, uint64_t bidSub, uint64_t nid,
                                   uint8_t lost, const CBlockRef* known)
{
    if (cb > kMaxSummaryBlock || ib >= m_file.Size())
        return false;
    std::vector<uint8_t>& buffer = m_summaryBuffer;
    if (buffer.size() < cb)
        buffer.resize(cb);
    // What a short read leaves out reads as zero, so no property comes of it.
    const uint64_t got = m_file.ReadAt(ib, buffer.data(), cb);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.begin() + static_cast<std::ptrdiff_t>(cb), 0);
    uint64_t length = cb;
    CHeapBlockMap blockMap;
    DecodeBlock(buffer, length, bidData, &blockMap, known);
    CSubnodeList subnodes;
    LoadSubnodeList(bidSub, subnodes);
    CPropertyList props;
    ParsePropertyContext(buffer.data(), length, props, subnodes, &blockMap, true);
    CMessageSummary summary;
    ReadSummaryFields(props, summary);
    // Raw-scan entries with nothing to show are block debris, in a contact
    // folder as anywhere else; a live message is always listed.
    if (lost && ShowsNothing(summary))
        return false;
    if (!m_pItemGrid || m_nFolderKind == kContactFolderKind) {
        AddContactCard(props, bidSub, lost);
        return false;
    }
    const CItemRowRef row{nid, bidData, bidSub};
    if (m_bSearchMode) {
        HandleSearchMessage(props, summary, row, lost);
        return false;
    }
    AddListingRow(props, summary, row, lost);
    return true;
}

bool COstStore::IsBlockDebris(const CPropertyList& props)
{
    CMessageSummary summary;
    ReadSummaryFields(props, summary);
    return ShowsNothing(summary);
}

// The header-only reading the listing does settles most entries; only one
// that shows nothing there is read whole, as the save run reads it, since a
// value kept in a subnode may still name it.
bool COstStore::IsBlockDebrisEntry(uint64_t bidData, uint64_t bidSub)
{
    CSubnodeList subnodes;
    LoadSubnodeList(bidSub, subnodes);
    std::vector<uint8_t> buffer;
    CBlockRef block;
    // A block that cannot be read gives no property at all.
    if (!FetchBlock(bidData, buffer, block))
        return true;
    uint64_t length = static_cast<uint64_t>(block.cb);
    CHeapBlockMap summaryMap;
    DecodeBlock(buffer, length, bidData, &summaryMap, &block);
    CPropertyList summary;
    ParsePropertyContext(buffer.data(), length, summary, subnodes, &summaryMap, true);
    if (!IsBlockDebris(summary))
        return false;
    CPropertyList props;
    CHeapBlockMap blockMap;
    ReadNodeProperties(bidData, props, subnodes, blockMap);
    return IsBlockDebris(props);
}

void COstStore::AddContactCard(const CPropertyList& props, uint64_t bidSub, uint8_t lost)
{
    try {
        const QString text = FormatContactText(props, bidSub);
        if (m_pCardGrid)
            m_pCardGrid->AddCard(text, lost != 0);
    } catch (...) {
        // A contact whose text cannot be made gives no card.
    }
}

void COstStore::ReadSummaryFields(const CPropertyList& props, CMessageSummary& summary)
{
    summary.importance = props.GetLong(kPropImportance);
    summary.flags = props.GetLong(kPropMessageFlags);
    summary.iconIndex = props.GetLong(kPropIconIndex);
    summary.messageClass = props.GetString(kPropMessageClass, false);
    summary.subject = props.GetString(kPropSubject, true);
    summary.fullSubject = props.GetString(kPropSubjectPrefix, false) + summary.subject;
    summary.senderName = props.GetString(kPropSenderName, false);
    summary.senderAddress = props.GetString(kPropSenderAddress, false);
    summary.senderText = SenderText(props, summary);
    summary.deliveryTime = props.GetTimeText(kPropDeliveryTime, false);
    summary.itemKind = ItemKindFromMessageClass(summary.messageClass);
}

// Exchange senders come as X.500 paths ("/O=.../CN=..."); the transport
// headers or the SMTP text beside them give a readable sender instead.
QString COstStore::SenderText(const CPropertyList& props, const CMessageSummary& summary)
{
    QString text = summary.senderName;
    if (!summary.senderAddress.isEmpty())
        text = summary.senderName + QLatin1Char('<') + summary.senderAddress + QLatin1Char('>');
    if (UpperAscii(text).contains(QLatin1Char('/'))) {
        const QString headers = props.GetString(kPropTransportHeaders, false);
        if (!headers.isEmpty())
            text = ParseMimeText(headers);
        text.remove(QLatin1Char('"'));
        const QString smtp = props.GetString(kPropSenderSmtpText, false);
        if (!smtp.isEmpty() && smtp.indexOf(QLatin1Char('@')) > 0)
            text = smtp;
    }
    if (text.contains(QLatin1Char('/')))
        text = summary.senderName;
    return text;
}

void COstStore::AddListingRow(const CPropertyList& props, const CMessageSummary& summary, const CItemRowRef& row,
                              uint8_t lost)
{
    CItemGridRow cells = m_pItemGrid->CreateRow();
    // A row is one line of a widget: a long sender or subject shows its start.
    cells.SetText(kColFrom, ShownLine(summary.senderText));
    cells.SetText(kColSubject, ShownLine(summary.fullSubject));
    cells.SetText(kColDateTime, summary.deliveryTime);
    cells.SetImage(kColIcon, summary.itemKind);
    cells.SetText(kColFolderName, m_strFolderName);
    cells.SetPayload(kColNid, row.nid);
    cells.SetPayload(kColBidData, row.bidData);
    cells.SetPayload(kColBidSub, row.bidSub);
    if (lost) {
        cells.SetText(kColStatus, kStatusLost);
        cells.SetTextColor(kColFrom, kColStatus, kLostColor);
    } else {
        cells.SetText(kColStatus, kStatusExisting);
        cells.SetTextColor(kColFrom, kColDateTime, kExistingColor);
        cells.SetTextColor(kColStatus, kColStatus, kExistingStatusColor);
    }
    if (summary.itemKind == kItemKindAppointment)
        AddAppointment(props, summary, lost);
    if (summary.flags & kMsgFlagHasAttach)
        cells.SetImage(kColAttachment, kImageAttachment);
    cells.SetImage(kColIcon, RowKindImage(summary));
    if (!(summary.flags & kMsgFlagRead))
        cells.SetBackColor(kColIcon, kColDateTime, kUnreadBackColor);
    const int importance = RowImportanceImage(summary);
    if (importance >= 0)
        cells.SetImage(kColImportance, importance);
    const bool redraw = m_pItemGrid->GetRowCount() % kRedrawEveryRows == 0;
    m_pItemGrid->AddRow(std::move(cells), redraw);
}

uint16_t COstStore::NamedPropId(uint32_t lid) const
{
    return m_namedProps.PropIdFromLid(lid);
}

void COstStore::AddAppointment(const CPropertyList& props, const CMessageSummary& summary, uint8_t lost)
{
    if (!m_pPlanner)
        return;
    CAppointment appointment;
    appointment.start = OleDateFromFileTime(FileTimeValue(props, NamedPropId(kLidAppointmentStart)));
    appointment.end = OleDateFromFileTime(FileTimeValue(props, NamedPropId(kLidAppointmentEnd)));
    appointment.description = summary.subject;
    appointment.backColor = GetAppointmentColor();
    appointment.allDay = false;
    appointment.lost = lost != 0;
    AdvanceAppointmentColor();
    m_pPlanner->AddAppointment(std::move(appointment));
}
