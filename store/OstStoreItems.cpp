// The item services the listing and the save run call. Rendering an item for
// the viewer and the full typed texts belong to the item-rendering side; here
// is what the listing and a save run need of them.
#include "store/OstStore.h"

#include "store/ItemKind.h"
#include "store/ItemRenderer.h"
#include "store/MessageWriter.h"

#include "platform/WorkFolders.h"

#include <QFile>

namespace {

constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint32_t kLidFileUnder = 0x8005;

struct ContactLine
{
    const char* label;
    uint16_t propId;
};

// The tagged fields of a contact card, in the order of the contact text.
constexpr ContactLine kContactLines[] = {
    {"GIVEN NAME", 0x3A06},
    {"BUSINESS TELEPHONE NUMBER", 0x3A08},
    {"SURNAME", 0x3A11},
    {"COMPANY NAME", 0x3A16},
    {"TITLE", 0x3A17},
    {"MOBILE TELEPHONE NUMBER", 0x3A1C},
};

} // namespace

QString COstStore::ShowItem(int reserved, const CItemRowRef* row)
{
    if (!row)
        return {};
    if (m_pRenderer)
        return m_pRenderer->ShowItem(*this, reserved, *row);
    if (m_pItemGrid)
        return {};
    m_itemInfo = CItemInfo();
    const QString programTemp = GetProgramTempFolder();
    if (!programTemp.isEmpty())
        QFile::remove(programTemp + kPropertyDumpName);
    return ComposeItemEml(*row);
}

QString COstStore::ComposeItemEml(const CItemRowRef& row)
{
    CSubnodeList subnodes;
    LoadSubnodeList(row.bidSub, subnodes);
    CPropertyList props;
    CHeapBlockMap blockMap;
    ReadNodeProperties(row.bidData, props, subnodes, blockMap);
    m_itemInfo.m_strMessageClass = props.GetString(kPropMessageClass, false);
    const QString path = m_pMessageWriter ? m_pMessageWriter->ComposeItemEml(*this, row, props, subnodes) : QString();
    const int kind = ItemKindFromMessageClass(m_itemInfo.m_strMessageClass);
    m_itemInfo.m_strType = ItemTypeOfKind(kind);
    if (kind == kItemKindContact || kind == kItemKindDistList)
        m_itemInfo.m_strItemText = FormatContactText(props, row.bidSub);
    return path;
}

QString COstStore::FormatContactText(const CPropertyList& props, uint64_t)
{
    QString text;
    // A contact card takes its title from this line; an empty value makes no line.
    const QString fileUnder = props.GetString(NamedPropId(kLidFileUnder), false);
    if (!fileUnder.isEmpty())
        text += QStringLiteral("FILE UNDER : ") + fileUnder + QStringLiteral("\r\n");
    for (const ContactLine& line : kContactLines)
        text += QLatin1String(line.label) + QStringLiteral(" : ") + props.GetString(line.propId, false)
              + QStringLiteral("\r\n");
    return text;
}

namespace {

const QString kItemOpen = QStringLiteral("<ITEM>");
const QString kItemClose = QStringLiteral("</ITEM>");

// A value may not end its line early nor open or close a field of its own.
QString LineValue(QString value)
{
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    value.remove(kItemOpen, Qt::CaseInsensitive);
    value.remove(kItemClose, Qt::CaseInsensitive);
    return value;
}

} // namespace

QString COstStore::AppendItemLine(const QString& text, const QString& value, const QString& label) const
{
    if (value.isEmpty())
        return text;
    const QString line = label + QStringLiteral(" : ") + LineValue(value);
    if (m_pItemGrid)
        return text + line + QStringLiteral("\r\n");
    return text + kItemOpen + line + kItemClose + QStringLiteral("\r\n");
}

QString COstStore::AppendItemNumber(const QString& text, int32_t number, const QString& label) const
{
    if (m_pItemGrid)
        return text;
    return text + kItemOpen + label + QStringLiteral(" : ") + QString::number(number) + kItemClose
         + QStringLiteral("\r\n");
}

QString COstStore::AppendItemByte(const QString& text, uint8_t value, const QString& label) const
{
    if (m_pItemGrid || value == 0)
        return text;
    return AppendItemNumber(text, value, label);
}
