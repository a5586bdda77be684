#include "export/ItemComposition.h"

#include "export/ItemFilter.h"
#include "export/MimeComposer.h"
#include "export/MimeHeaderText.h"
#include "platform/LittleEndian.h"
#include "platform/StringHelpers.h"
#include "platform/WorkFolders.h"
#include "properties/ItemBodyFiles.h"
#include "properties/PropertyValueFiles.h"
#include "store/OstStore.h"

#include <QFile>

namespace {

constexpr uint16_t kPropSubject = 0x0037;
constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr uint16_t kPropDisplayBcc = 0x0E02;
constexpr uint16_t kPropDisplayCc = 0x0E03;
constexpr uint16_t kPropDisplayTo = 0x0E04;
constexpr uint16_t kPropTransportHeaders = 0x007D;
constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropMessageFlags = 0x0E07;
constexpr uint16_t kPropIconIndex = 0x1080;
constexpr uint16_t kPropImportance = 0x0017;
constexpr uint16_t kPropBodyHtml = 0x1013;
constexpr uint16_t kPropInternetCodePage = 0x3FDE;

// The transport headers as bytes: 8-bit ones as stored, UTF-16 ones as UTF-8.
QByteArray HeaderBlockBytes(const CPropertyList& props)
{
    const CPropertyItem* item = props.Find(kPropTransportHeaders);
    if (!item)
        return {};
    if (item->PropType == kPtypString)
        return props.GetString(kPropTransportHeaders, false).toUtf8();
    if (item->PropType != kPtypString8)
        return {};
    uint32_t size = 0;
    const std::vector<uint8_t> value = props.GetValue(kPropTransportHeaders, size);
    QByteArray bytes(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(size));
    const qsizetype zero = bytes.indexOf('\0');
    return zero >= 0 ? bytes.left(zero) : bytes;
}

uint64_t DeliveryFileTime(const CPropertyList& props)
{
    const CPropertyItem* item = props.Find(kPropDeliveryTime);
    if (!item)
        return 0;
    if (item->cb == 8 && item->value.size() >= 8)
        return ReadLE64(item->value.data());
    return props.GetLong(kPropDeliveryTime);
}

uint32_t ExactLong(const CPropertyList& props, uint16_t propId)
{
    const CPropertyItem* item = props.Find(propId);
    return item && item->cb == 4 ? ReadLE32(item->value.data()) : 0;
}

} // namespace

QString CItemComposer::WorkFolder() const
{
    return GetTempWorkFolder(m_store.m_strWorkFolder);
}

QString CItemComposer::NewWorkFile(const QString& extension)
{
    const QString path = WorkFolder() + MakeGuidTempName() + extension;
    m_workFiles.append(path);
    return path;
}

void CItemComposer::RemoveWorkFiles(const QStringList& keep)
{
    QStringList kept;
    for (const QString& path : std::as_const(m_workFiles))
        if (!keep.contains(path))
            QFile::remove(path);
        else if (!kept.contains(path))
            kept.append(path);
    m_workFiles = kept;
}

bool CItemComposer::BodiesInMemory() const
{
    return m_store.ComposesInMemory();
}

void CItemComposer::ReadItemFields(const CPropertyList& props, CComposeInput& input)
{
    input.m_strSubject = props.GetString(kPropSubject, true);
    input.m_strDeliveryTime = props.GetTimeText(kPropDeliveryTime, false);
    input.m_strBcc = props.GetString(kPropDisplayBcc, false);
    input.m_strCc = props.GetString(kPropDisplayCc, false);
    input.m_strTo = props.GetString(kPropDisplayTo, false);
    input.m_strTransportHeaders = props.GetString(kPropTransportHeaders, false);
    input.m_headerBlock = HeaderBlockBytes(props);
    input.m_strFrom = SenderText(props, input.m_strTransportHeaders);
    input.m_nCodePage = props.GetCodePage();
    input.m_nInternetCodePage = props.GetLong(kPropInternetCodePage);

    CItemInfo& facts = input.m_itemInfo;
    facts.m_deliveryTime = DeliveryFileTime(props);
    facts.m_strMessageClass = props.GetString(kPropMessageClass, false);
    facts.m_nMessageFlags = ExactLong(props, kPropMessageFlags);
    facts.m_nIconIndex = static_cast<int32_t>(ExactLong(props, kPropIconIndex));
    facts.m_nImportance = static_cast<int32_t>(props.GetLong(kPropImportance));
    facts.m_strSubject = input.m_strSubject;
    const CPropertyItem* html = props.Find(kPropBodyHtml);
    input.m_bHtmlUtf16 = html && html->PropType == kPtypString ? 1 : 0;
}

void CItemComposer::WriteItemBodies(const CPropertyList& props, CComposeInput& input)
{
    ReadItemFields(props, input);
    const CItemBodyFiles bodies = WriteItemBodyFiles(props, m_store.m_strWorkFolder);
    input.m_strTextBodyFile = bodies.strTextFile;
    input.m_bTextUtf16 = bodies.bTextUtf16 ? 1 : 0;
    input.m_strHtmlBodyFile = bodies.strHtmlFile;
    input.m_strRtfBodyFile = bodies.strRtfFile;
    // Values that lie in a temp file of the property list come back as that
    // file; the list removes those itself.
    for (const QString& path : {bodies.strTextFile, bodies.strHtmlFile, bodies.strRtfFile}) {
        bool owned = !path.isEmpty();
        for (const CPropertyItem* item = props.head; item && owned; item = item->next)
            owned = item->path != path;
        if (owned)
            m_workFiles.append(path);
    }
}

QString CItemComposer::ComposeItemEml(const CPropertyList& props, const CSubnodeList& subnodes, bool topLevel,
                                      uint64_t bidSub, QString& reason)
{
    CComposeInput input;
    // Saved, the bodies are only the composer's (and the engine's dump's):
    // they go to it as bytes, never through work files.
    const bool inMemory = BodiesInMemory();
    const bool savingMode = m_store.m_pItemGrid == nullptr;
    CItemBodyBytes bodyBytes;
    if (inMemory) {
        ReadItemFields(props, input);
        // Only an embedded message takes the RTF body then (see below).
        bodyBytes = ReadItemBodyBytes(props, !topLevel);
        input.m_bTextUtf16 = bodyBytes.text.utf16 ? 1 : 0;
    } else {
        WriteItemBodies(props, input);
    }
    // Items saved without the conversion engine never take the RTF body; an
    // embedded message prefers any text to it.
    const bool skipRtf = savingMode && !m_store.m_saveOptions.m_bThroughEngine;
    // The engine's item info names the item's RTF body as a file: the one
    // body that is written out there.
    if (inMemory && topLevel && !skipRtf) {
        const QString rtf = NewWorkFile(QStringLiteral(".Rtf"));
        if (SaveRtfBody(props, kPropRtfCompressed, rtf))
            input.m_strRtfBodyFile = rtf;
        else
            // No RTF body, or none could be written: no file of ours to
            // remove at the item's end.
            m_workFiles.removeOne(rtf);
    }
    const bool hasHtml = inMemory ? bodyBytes.html.present : !input.m_strHtmlBodyFile.isEmpty();
    const bool hasText = inMemory ? bodyBytes.text.present : !input.m_strTextBodyFile.isEmpty();
    const bool hasRtf = inMemory ? bodyBytes.rtf.present || !input.m_strRtfBodyFile.isEmpty()
                                 : !input.m_strRtfBodyFile.isEmpty();
    if (topLevel) {
        m_store.m_composeInput.m_strTextBodyFile = input.m_strTextBodyFile;
        m_store.m_composeInput.m_strHtmlBodyFile = input.m_strHtmlBodyFile;
        m_store.m_composeInput.m_bTextUtf16 = input.m_bTextUtf16;
    }
    if (m_store.m_bHtmlCheckRequest) {
        m_store.m_bHtmlCheckRequest = 0;
        if (hasHtml)
            m_store.m_bHtmlBody = 1;
    }

    if (bidSub != 0)
        m_chain.push_back(bidSub);
    CAttachmentLists attachments;
    ListAttachments(subnodes, input.m_nCodePage, attachments);
    if (bidSub != 0)
        m_chain.pop_back();
    if (!m_strAttachmentError.isEmpty()) {
        reason = m_strAttachmentError;
        return {};
    }

    // The table's rows, each under its own type; the display texts stand
    // only for a type the table gives no row of. The conversion engine takes
    // the saved item's rows as they are, and those of its attached messages:
    // a MIME parser leaves out addresses old mail systems wrote, and the
    // headers may name a recipient otherwise.
    const bool engineRows = savingMode && m_store.SavesThroughEngine();
    CRecipientLists table = ReadRecipientTable(subnodes, input.m_nCodePage, engineRows);
    for (auto [list, rows] : {std::pair{&input.m_strTo, &table.to}, std::pair{&input.m_strCc, &table.cc},
                              std::pair{&input.m_strBcc, &table.bcc}})
        if (!rows->isEmpty())
            *list = *rows;
    if (engineRows && !topLevel)
        m_attached.append({AttachedPath(), std::move(table.rows)});

    if (topLevel) {
        m_store.m_strHeaderTo = input.m_strTo;
        m_store.m_strHeaderCc = input.m_strCc;
        m_store.m_strHeaderBcc = input.m_strBcc;
        m_store.m_strRtfPreviewFile.clear();
        CItemInfo& info = m_store.m_itemInfo;
        const CItemInfo& facts = input.m_itemInfo;
        info.m_deliveryTime = facts.m_deliveryTime;
        info.m_strMessageClass = facts.m_strMessageClass;
        info.m_nMessageFlags = facts.m_nMessageFlags;
        info.m_strSubject = facts.m_strSubject;
        info.m_strSender = input.m_strFrom;
        info.m_nIconIndex = facts.m_nIconIndex;
        info.m_nImportance = facts.m_nImportance;
        info.m_recipients = std::move(table.rows);
        info.m_attached = std::move(m_attached);
        if (savingMode && m_pFilter) {
            const COleDateTime delivery = COstStore::FileTimeToDate(static_cast<uint32_t>(facts.m_deliveryTime),
                                                                    static_cast<uint32_t>(facts.m_deliveryTime >> 32));
            if (!m_pFilter->CheckItemDescriptor(input.m_strFrom, input.m_strTo, input.m_strSubject, delivery,
                                                facts.m_strMessageClass)) {
                info.m_strSubject.clear();
                info.m_strSender.clear();
                info.m_deliveryTime = 0;
                return {};
            }
        }
    }
    // Rows past the engine's limits fail the item, once the filter has had
    // its say (the rows listed are not all of them).
    if (!m_strRecipientError.isEmpty()) {
        reason = m_strRecipientError;
        return {};
    }
    input.m_itemInfo.m_strSender = input.m_strFrom;

    CComposeBody body;
    const bool useRtf = hasRtf && (!topLevel || !skipRtf);
    const CBodyBytes* picked = nullptr;
    if (hasHtml) {
        body = {CBodyKind::Html, input.m_strHtmlBodyFile, input.m_bHtmlUtf16 != 0, false, {}};
        picked = &bodyBytes.html;
    } else if (topLevel && useRtf) {
        body = {CBodyKind::Rtf, input.m_strRtfBodyFile, false, false, {}};
        picked = &bodyBytes.rtf;
    } else if (hasText) {
        body = {CBodyKind::Text, input.m_strTextBodyFile, input.m_bTextUtf16 != 0, false, {}};
        picked = &bodyBytes.text;
    } else if (!topLevel && useRtf) {
        body = {CBodyKind::Rtf, input.m_strRtfBodyFile, false, false, {}};
        picked = &bodyBytes.rtf;
    }
    // A body that could not be read has no path either: the composer falls
    // back as for a file it cannot read.
    if (inMemory && picked && picked->readable) {
        body.inMemory = true;
        body.bytes = picked->bytes;
    }
    if (body.kind == CBodyKind::Rtf && topLevel) {
        m_store.m_strRtfPreviewFile = body.path;
        m_store.m_itemInfo.m_strRtfBodyFile = body.path;
    }

    // A saved item carries the display lists' recipients its headers lack.
    CMimeComposer composer;
    const QString target = topLevel ? m_store.m_strComposeTarget : QString();
    // The work folder is looked up (and checked) only for a file named there.
    const QString path = composer.ComposeEml(target.isEmpty() ? WorkFolder() : QString(), body, attachments, input,
                                             reason, topLevel && savingMode, target);
    if (!path.isEmpty())
        m_workFiles.append(path);
    return path;
}
