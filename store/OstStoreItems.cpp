// The item services the listing and the save run call. Rendering an item for
// the viewer and the typed texts belong to the item-rendering side, reached
// through the installed renderer; here is what a save run needs without one.
#include "store/OstStore.h"

#include "store/ItemKind.h"
#include "store/ItemRenderer.h"
#include "store/MessageWriter.h"
#include "store/StoreText.h"

#include "platform/WorkFolders.h"

#include <QFile>

namespace {

constexpr uint16_t kPropMessageClass = 0x001A;

} // namespace

QString COstStore::ShowItem(int reserved, const CItemRowRef* row)
{
    if (!row)
        return {};
    // Nothing of the item before stands for this one; a renderer sets why
    // the item cannot be composed, when it finds so.
    m_strComposeError.clear();
    if (m_pRenderer)
        return m_pRenderer->ShowItem(*this, reserved, *row);
    if (m_pItemGrid)
        return {};
    m_itemInfo.Reset();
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

// The text is made on the rendering side; without a renderer installed the
// store has none to give.
QString COstStore::FormatContactText(const CPropertyList& props, uint64_t bidSub)
{
    return m_pRenderer ? m_pRenderer->FormatContactText(*this, props, bidSub) : QString();
}

namespace {

const QString kItemOpen = QStringLiteral("<ITEM>");
const QString kItemClose = QStringLiteral("</ITEM>");

// A value may not open or close a field of its own. In saving mode it may
// not end its line early either: every break inside it (with the blanks
// around it) becomes ", ", so that the words on either side stay apart (an
// address's street and town); breaks at its ends go. The viewer keeps them.
QString LineValue(QString value, bool oneLine)
{
    // Until none is left: taking one out can join the text around it into another.
    while (value.contains(kItemOpen, Qt::CaseInsensitive) || value.contains(kItemClose, Qt::CaseInsensitive)) {
        value.remove(kItemOpen, Qt::CaseInsensitive);
        value.remove(kItemClose, Qt::CaseInsensitive);
    }
    return oneLine ? JoinLineBreaks(value) : value;
}

} // namespace

QString COstStore::AppendItemLine(const QString& text, const QString& value, const QString& label) const
{
    if (value.isEmpty())
        return text;
    const QString line = label + QStringLiteral(" : ") + LineValue(value, m_pItemGrid == nullptr);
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
