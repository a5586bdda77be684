/*
 * Converts CTestMailItem values into node contents for a store builder. MailItemNodeContent writes
 * the message's property context, then a recipient table subnode, one child node per attachment
 * and an attachment table subnode, recursing into embedded messages. Texts are stored either as
 * 8-bit strings in the item's code page, converted with iconv, or as UTF-16LE, depending on the
 * ansi flag callers take from the builder. Empty texts are left out. WriteSelfContainingMessage
 * instead writes blocks straight through the builder, so that an attachment's embedded message
 * points back to the message's own data and subnode tree.
 */
#include "TestMailItem.h"

#include "StoreBuilder.h"
#include "TableContent.h"

#include <iconv.h>
#include <iterator>

namespace {

constexpr uint16_t kPtypString8 = 0x001E;
constexpr uint16_t kPtypUnicode = 0x001F;
constexpr uint16_t kPtypTime = 0x0040;
constexpr uint16_t kPtypObject = 0x000D;
constexpr uint32_t kRecipientTableNid = 0x692;
constexpr uint32_t kAttachmentTableNid = 0x671;
constexpr uint32_t kFirstAttachmentIndex = 0x401;
constexpr uint32_t kNidTypeAttachment = 0x05;
// (0x400 << 5) | 0x04 is 0x8004, built the same way AttachmentNid builds its NIDs. Every embedded
// message reuses this NID, each under its own attachment node.
constexpr uint32_t kEmbeddedMessageNid = (0x400u << 5) | 0x04;
constexpr uint32_t kAttachEmbeddedMessage = 5;

std::vector<uint8_t> Bytes(const QByteArray& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Writes the value little-endian, lowest byte first, and drops bytes beyond size; Le(0x0102, 4)
// gives 02 01 00 00.
std::vector<uint8_t> Le(uint64_t value, int size)
{
    std::vector<uint8_t> bytes(size);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// An empty text adds no property. If the code-page conversion fails, an 8-bit property is still
// set, but with no bytes.
void SetText(CNodeContent& node, uint16_t id, const QString& text, bool ansi, uint32_t codePage)
{
    if (text.isEmpty())
        return;
    if (ansi)
        node.SetProperty(id, kPtypString8, Bytes(EncodeInCodePage(text, codePage)));
    else
        node.SetProperty(id, kPtypUnicode, EncodeUtf16Le(text));
}

// Index 0 gives (0x401 << 5) | 5 = 0x8025 and index 1 gives 0x8045. The child node and its
// attachment-table row are both keyed by this NID, so they match.
uint32_t AttachmentNid(size_t index)
{
    return ((kFirstAttachmentIndex + static_cast<uint32_t>(index)) << 5) | kNidTypeAttachment;
}

// A one-off entry id: no flags, the one-off provider, version 0, the format
// flags (Unicode texts or 8-bit ones), then name, address type and address.
std::vector<uint8_t> OneOffEntryId(const CTestRecipient& recipient, bool ansi, uint32_t codePage)
{
    static const uint8_t kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                                0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    std::vector<uint8_t> id(4, 0);
    id.insert(id.end(), std::begin(kOneOffProvider), std::end(kOneOffProvider));
    id.insert(id.end(), {0x00, 0x00, 0x01, static_cast<uint8_t>(ansi ? 0x10 : 0x90)});
    for (const QString& text : {recipient.name, recipient.addressType, recipient.address}) {
        std::vector<uint8_t> bytes = ansi ? Bytes(EncodeInCodePage(text, codePage)) : EncodeUtf16Le(text);
        // Each text ends in a zero terminator, one byte for 8-bit and two for UTF-16, so an empty
        // name still takes its place between the fields.
        bytes.resize(bytes.size() + (ansi ? 1 : 2), 0);
        id.insert(id.end(), bytes.begin(), bytes.end());
    }
    return id;
}

// The message class is always IPM.Note. The sender's address type is written only alongside a
// sender address. Transport headers are read as Latin-1.
CNodeContent MessageProperties(const CTestMailItem& item, bool ansi)
{
    CNodeContent node;
    const uint32_t cp = item.codePage;
    SetText(node, 0x001A, QStringLiteral("IPM.Note"), ansi, cp);
    SetText(node, 0x0037, item.subject, ansi, cp);
    SetText(node, 0x0C1A, item.senderName, ansi, cp);
    SetText(node, 0x0C1F, item.senderAddress, ansi, cp);
    SetText(node, 0x0C1E, item.senderAddress.isEmpty() ? QString() : QStringLiteral("SMTP"), ansi, cp);
    SetText(node, 0x1000, item.body, ansi, cp);
    SetText(node, 0x007D, QString::fromLatin1(item.transportHeaders), ansi, cp);
    if (!item.html.isEmpty())
        node.SetBinary(0x1013, Bytes(item.html));
    if (item.deliveryTime)
        node.SetProperty(0x0E06, kPtypTime, Le(item.deliveryTime, 8));
    // The code page is stored only when nonzero; 0 means the Windows-1252 default, which is left
    // unstored.
    if (item.codePage)
        node.SetInt32(0x3FFD, item.codePage);
    node.SetInt32(0x0E07, 1);
    return node;
}

// The name is written under both 0x3707 and 0x3001, and index is recorded as an integer. A method
// left unset in the optional writes no property.
CNodeContent AttachmentProperties(const CTestAttachment& attachment, size_t index, bool ansi, uint32_t codePage)
{
    CNodeContent node;
    SetText(node, 0x3707, attachment.name, ansi, codePage);
    SetText(node, 0x3001, attachment.name, ansi, codePage);
    node.SetInt32(0x0E21, static_cast<uint32_t>(index));
    if (attachment.method)
        node.SetInt32(0x3705, *attachment.method);
    return node;
}

// Other readers find a message's attachments through this table, one row
// per attachment object (the row ID is the attachment's subnode), not by
// walking the subnodes.
CTableContent AttachmentTable(const CTestMailItem& item, bool ansi)
{
    CTableContent table;
    table.AddColumn(0x0E20, 0x0003);  // size
    table.AddColumn(0x3707, ansi ? kPtypString8 : kPtypUnicode);
    table.AddColumn(0x3705, 0x0003);  // method
    table.AddColumn(0x370B, 0x0003);  // rendering position
    for (size_t i = 0; i < item.attachments.size(); ++i) {
        const CTestAttachment& attachment = item.attachments[i];
        CNodeContent& row = table.AddRow(AttachmentNid(i));
        // The size column counts data bytes, so an embedded-message row shows 0.
        row.SetInt32(0x0E20, static_cast<uint32_t>(attachment.data.size()));
        SetText(row, 0x3707, attachment.name, ansi, item.codePage);
        if (attachment.method)
            row.SetInt32(0x3705, *attachment.method);
        row.SetInt32(0x370B, 0xFFFFFFFFu);
    }
    return table;
}

} // namespace

QByteArray EncodeInCodePage(const QString& text, uint32_t codePage)
{
    // A code page of 0 selects CP1252. The converter reads UTF-8 produced from the QString.
    const QByteArray name = "CP" + QByteArray::number(codePage ? codePage : 1252);
    iconv_t cd = iconv_open(name.constData(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray in = text.toUtf8();
    // The buffer allows four output bytes per UTF-8 input byte, plus four.
    QByteArray out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Any character that does not convert fails the whole text, and the result is empty, just as
    // when the converter cannot be opened.
    if (done == static_cast<size_t>(-1))
        return {};
    // Keeps only the bytes iconv wrote, that is, the buffer size minus what was left.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

CNodeContent MailItemNodeContent(const CTestMailItem& item, bool ansi)
{
    CNodeContent message = MessageProperties(item, ansi);
    // A table is written even with no recipients when blank rows are requested. Row IDs are the
    // recipient indices 0, 1, 2 and so on.
    if (!item.recipients.empty() || item.blankRecipientRows > 0) {
        CTableContent table;
        table.blankRows = item.blankRecipientRows;
        table.repeatedRows = item.repeatedRecipientRows;
        table.AddColumn(0x0C15, 0x0003);
        table.AddColumn(0x3001, ansi ? kPtypString8 : kPtypUnicode);
        table.AddColumn(0x3002, ansi ? kPtypString8 : kPtypUnicode);
        table.AddColumn(0x3003, ansi ? kPtypString8 : kPtypUnicode);
        table.AddColumn(0x39FE, ansi ? kPtypString8 : kPtypUnicode);
        table.AddColumn(0x0FFF, 0x0102);
        for (size_t i = 0; i < item.recipients.size(); ++i) {
            const CTestRecipient& recipient = item.recipients[i];
            CNodeContent& row = table.AddRow(static_cast<uint32_t>(i));
            row.SetInt32(0x0C15, recipient.type);
            SetText(row, 0x3001, recipient.name, ansi, item.codePage);
            SetText(row, 0x3002, recipient.addressType, ansi, item.codePage);
            SetText(row, 0x3003, recipient.address, ansi, item.codePage);
            // The 0x39FE column is filled only for SMTP recipients, with the same address as
            // 0x3003.
            if (recipient.addressType == QLatin1String("SMTP"))
                SetText(row, 0x39FE, recipient.address, ansi, item.codePage);
            row.SetBinary(0x0FFF, OneOffEntryId(recipient, ansi, item.codePage));
        }
        message.AddTableSubnode(kRecipientTableNid, table);
    }
    for (size_t i = 0; i < item.attachments.size(); ++i) {
        const CTestAttachment& attachment = item.attachments[i];
        CNodeContent& node = message.AddChildNode(AttachmentNid(i));
        node = AttachmentProperties(attachment, i, ansi, item.codePage);
        if (attachment.embedded) {
            // The embedded message's NID is written as four bytes, then the value is padded with
            // zeros to eight. The child node recurses, so nesting can go to any depth.
            node.SetProperty(0x3701, kPtypObject, Le(kEmbeddedMessageNid, 4));
            node.properties.back().value.resize(8, 0);
            node.AddChildNode(kEmbeddedMessageNid) = MailItemNodeContent(*attachment.embedded, ansi);
        } else {
            node.SetBinary(0x3701, Bytes(attachment.data));
        }
    }
    // Items without attachments get no attachment table subnode.
    if (!item.attachments.empty())
        message.AddTableSubnode(kAttachmentTableNid, AttachmentTable(item, ansi));
    return message;
}

std::pair<uint64_t, uint64_t> WriteSelfContainingMessage(CStoreBuilder& builder, const CTestMailItem& item)
{
    const bool ansi = builder.IsAnsi();
    // The subnode tree's block id is reserved before anything is written, because the embedded
    // message written below must point to this same tree.
    const uint64_t ownTree = builder.NewBid(true);
    const uint64_t messageData = builder.WriteNodeContent(MessageProperties(item, ansi)).first;
    CTestAttachment attachment;
    attachment.name = QStringLiteral("itself");
    attachment.method = kAttachEmbeddedMessage;
    CNodeContent attachmentNode = AttachmentProperties(attachment, 0, ansi, item.codePage);
    attachmentNode.SetProperty(0x3701, kPtypObject, Le(kEmbeddedMessageNid, 4));
    attachmentNode.properties.back().value.resize(8, 0);
    const uint64_t attachmentData = builder.WriteNodeContent(attachmentNode).first;
    // The attachment's embedded message is the message itself, subnodes and all.
    const uint64_t attachmentTree = builder.AddSubnodeTree({{kEmbeddedMessageNid, messageData, ownTree}});
    // The outer tree is written under the reserved ownTree id and holds the one attachment, which
    // points at the inner tree. No recipient or attachment table is written.
    builder.AddSubnodeTree({{AttachmentNid(0), attachmentData, attachmentTree}}, ownTree);
    return {messageData, ownTree};
}

// The message is taken by value and moved into shared ownership for the attachment.
CTestAttachment EmbeddedMessage(const QString& name, CTestMailItem message)
{
    CTestAttachment attachment;
    attachment.name = name;
    attachment.method = 5u;
    attachment.embedded = std::make_shared<CTestMailItem>(std::move(message));
    return attachment;
}
