// The attachments of one item: each attachment object of its subnodes
// written out as a data file (an embedded message composed as a message of
// its own) and described by type, name and content id.
#include "export/ItemComposition.h"

#include "platform/BinaryFile.h"
#include "platform/FullDisk.h"
#include "platform/LittleEndian.h"
#include "platform/SpillBuffer.h"
#include "platform/WorkFolders.h"
#include "store/OstStore.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cerrno>

namespace {

constexpr uint32_t kNidAttachmentTable = 0x671;
constexpr uint32_t kNidTypeMask = 0x1F;
constexpr uint32_t kNidTypeAttachment = 0x05;
constexpr uint16_t kPropAttachDataBin = 0x3701;
constexpr uint16_t kPropAttachMethod = 0x3705;
constexpr uint16_t kPropAttachMimeTag = 0x370E;
constexpr uint16_t kPropAttachContentId = 0x3712;
constexpr uint16_t kPropDisplayName = 0x3001;
constexpr uint16_t kPropAttachLongFileName = 0x3707;
constexpr uint16_t kPropAttachFileName = 0x3704;
constexpr uint16_t kPtypObject = 0x000D;
constexpr uint32_t kAttachEmbeddedMessage = 5;
// A heap-on-node whose client is a property context: what a message is.
constexpr uint8_t kHeapSignature = 0xEC;
constexpr uint8_t kPropertyContextClient = 0xBC;
const QString kAttachmentNotWritten = QStringLiteral("The attachment \"%1\" could not be written to the work folder");

bool IsPropertyContext(const QByteArray& head)
{
    return head.size() >= 4 && static_cast<uint8_t>(head[2]) == kHeapSignature
        && static_cast<uint8_t>(head[3]) == kPropertyContextClient;
}

QString AttachmentName(const CPropertyList& props)
{
    for (uint16_t id : {kPropDisplayName, kPropAttachLongFileName, kPropAttachFileName}) {
        const QString name = props.GetString(id, false);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// The subnode the data lies in: marked by the reader, or named by an object
// value (a NID and a size).
bool DataSubnode(const CPropertyItem* data, uint32_t& nid)
{
    if (!data || data->value.size() < 4)
        return false;
    if (data->bSubnodeRef || (data->PropType == kPtypObject && data->cb >= 4)) {
        nid = ReadLE32(data->value.data());
        return true;
    }
    return false;
}

} // namespace

void CItemComposer::ListAttachments(const CSubnodeList& subnodes, uint32_t codePage, CAttachmentLists& lists)
{
    int number = 0;
    for (size_t i = 0; i < subnodes.GetCount(); ++i) {
        const int64_t nid = subnodes.m_nids.GetAt(i);
        // Only attachment objects; the other subnodes (tables, large values)
        // are never attachments, however their bytes look.
        if (nid == kNidAttachmentTable || (static_cast<uint64_t>(nid) >> 32) != 0
            || (static_cast<uint32_t>(nid) & kNidTypeMask) != kNidTypeAttachment)
            continue;
        ++number;
        QString fileName;
        QString mimeType;
        QString contentId;
        bool embedded = false;
        QByteArray held;
        const QString dataPath = ExportAttachment(static_cast<uint64_t>(nid), number, fileName, subnodes, codePage,
                                                  mimeType, contentId, embedded, held);
        if (!dataPath.isEmpty() || !held.isNull())
            lists.Append(mimeType, fileName, dataPath, contentId, embedded, held);
    }
}

QString CItemComposer::ExportAttachment(uint64_t nid, int number, QString& fileName, const CSubnodeList& subnodes,
                                        uint32_t codePage, QString& mimeType, QString& contentId, bool& embedded,
                                        QByteArray& held)
{
    embedded = false;
    held = QByteArray();
    QBuffer object;
    object.open(QIODevice::ReadWrite);
    uint64_t objectBidSub = 0;
    m_store.FindSubnode(static_cast<uint32_t>(nid), subnodes, object, objectBidSub);
    const QByteArray objectBytes = object.data();
    if (objectBytes.isEmpty())
        return {};
    CSubnodeList ownSubnodes;
    m_store.LoadSubnodeList(objectBidSub, ownSubnodes);
    CPropertyList props;
    props.m_nParentCodePage = codePage;
    m_store.ParsePropertyContext(reinterpret_cast<const uint8_t*>(objectBytes.constData()),
                                 static_cast<uint64_t>(objectBytes.size()), props, ownSubnodes, nullptr, false);

    // An attachment of no bytes is still one, under its name: its data value
    // is empty or, as a store keeps a value of no bytes, missing.
    const CPropertyItem* data = props.Find(kPropAttachDataBin);
    mimeType = props.GetString(kPropAttachMimeTag, false);
    contentId = props.GetString(kPropAttachContentId, false);
    if (fileName.isEmpty())
        fileName = AttachmentName(props);
    if (fileName.isEmpty())
        fileName = QStringLiteral("ATT%1.dat").arg(number, 5, 10, QLatin1Char('0'));

    // Only the composer reads the data: it stays in memory unless it is big.
    // A data file gets a fresh name; the store's name only goes into the
    // message, so no name can place a file anywhere or hide another.
    // Data that cannot be read whole (a file that cannot be made or cannot
    // take every byte) fails the item: a message must never go out with an
    // attachment cut short or left out.
    // The item's held attachments share one allowance, however many it has.
    CSpillBuffer buffer(kHeldAttachmentLimit - std::min(m_nHeldBytes, kHeldAttachmentLimit),
                        [this] { return NewWorkFile(QStringLiteral(".Bin")); });
    uint32_t dataNid = 0;
    uint64_t dataBidSub = 0;
    bool written = true;
    if (data)
        written = DataSubnode(data, dataNid) ? m_store.FindSubnode(dataNid, ownSubnodes, buffer, dataBidSub)
                                             : buffer.Append(data->value.data(), data->cb);
    if (!written) {
        // A full work folder is said as such, for no later item fits either;
        // an attachment too large for it is named, as later ones may fit.
        const QString named = kAttachmentNotWritten.arg(fileName);
        m_strAttachmentError = buffer.Error() == EFBIG
                                   ? named + QStringLiteral(": ") + kWorkFileTooLargeText
                                   : WriteFailureText(buffer.Error(), CWritePlace::WorkFolder, named);
        return {};
    }
    const QString dataPath = buffer.Path();
    CBinaryFile& file = buffer.File();
    // Held data that is empty is still an attachment.
    if (dataPath.isEmpty())
        m_nHeldBytes += buffer.Size();
    auto raw = [&]() {
        if (dataPath.isEmpty())
            held = buffer.Bytes().isNull() ? QByteArray("") : buffer.Bytes();
        return dataPath;
    };

    const CPropertyItem* method = props.Find(kPropAttachMethod);
    QByteArray head(4, '\0');
    if (dataPath.isEmpty())
        head = buffer.Bytes().left(4);
    else if (!file.Seek(0) || file.Read(head.data(), 4) != 4)
        head.clear();
    const bool looksLikeMessage = IsPropertyContext(head);
    const bool isMessage = method ? props.GetLong(kPropAttachMethod) == kAttachEmbeddedMessage : looksLikeMessage;
    if (!isMessage || !looksLikeMessage)
        return raw();

    // An embedded message, composed in turn: never deeper than the limit
    // and never one already being composed further out (a store can make a
    // message contain itself). Those stay the raw data.
    const bool cycle = dataBidSub != 0 && std::find(m_chain.begin(), m_chain.end(), dataBidSub) != m_chain.end();
    if (m_chain.size() >= static_cast<size_t>(kMaxEmbeddedDepth) || cycle)
        return raw();
    QByteArray bytes = buffer.Bytes();
    if (!dataPath.isEmpty()) {
        const uint64_t size = file.GetLength();
        bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (!file.Seek(0) || !file.ReadExact(bytes.data(), size))
            return raw();
        file.Close();
    }
    const QString composed = ComposeEmbedded(bytes, dataBidSub, props.GetCodePage());
    if (composed.isEmpty())
        return raw();
    fileName += QStringLiteral(".eml");
    embedded = true;
    return composed;
}

QString CItemComposer::ComposeEmbedded(const QByteArray& data, uint64_t bidSub, uint32_t codePage)
{
    CSubnodeList subnodes;
    m_store.LoadSubnodeList(bidSub, subnodes);
    CPropertyList props;
    props.m_nParentCodePage = codePage;
    m_store.ParsePropertyContext(reinterpret_cast<const uint8_t*>(data.constData()),
                                 static_cast<uint64_t>(data.size()), props, subnodes, nullptr, false);
    if (!props.head)
        return {};
    // Numbered as the engine finds it, among the message parts of the
    // message it is attached to.
    ++m_attachedNumbers.last();
    m_attachedNumbers.append(0);
    const qsizetype listed = m_attached.size();
    const qsizetype rows = m_nEngineRows;
    const qsizetype rowText = m_nEngineRowText;
    QString reason;
    const QString composed = ComposeItemEml(props, subnodes, false, bidSub, reason);
    m_attachedNumbers.removeLast();
    if (composed.isEmpty()) {
        // Attached as its raw data: neither it nor any message inside it is
        // a message part, and their rows are not the engine's.
        --m_attachedNumbers.last();
        m_attached.resize(listed);
        m_nEngineRows = rows;
        m_nEngineRowText = rowText;
    }
    return composed;
}

QString CItemComposer::AttachedPath() const
{
    QStringList numbers;
    for (qsizetype i = 0; i + 1 < m_attachedNumbers.size(); ++i)
        numbers.append(QString::number(m_attachedNumbers[i]));
    return numbers.join(QLatin1Char('.'));
}
