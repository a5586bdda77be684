/*
 * Encodes text as Windows-1252 or UTF-16LE bytes and holds one node's properties and subnodes.
 * Setting a property replaces the one with the same id in place, so each id appears at most once.
 * Child nodes, data subnodes and table subnodes are appended in call order. Copying a node clones
 * its child nodes deeply, while table subnodes keep sharing one immutable table.
 */
#include "NodeContent.h"

#include "TableContent.h"

#include "platform/LittleEndian.h"
#include "store/StoreText.h"

#include <algorithm>

namespace {

uint8_t Cp1252Byte(char16_t c)
{
    // Code points below 0x80 and from 0xA0 to 0xFF are the same byte in Windows-1252. Only 0x80 to
    // 0x9F need the table, where index i stands for byte 0x80 + i.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100))
        return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    return '?';
}

} // namespace

std::vector<uint8_t> EncodeWindows1252(const QString& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text)
        bytes.push_back(Cp1252Byte(c.unicode()));
    return bytes;
}

std::vector<uint8_t> EncodeUtf16Le(const QString& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(text.size()) * 2);
    for (QChar c : text) {
        // Each UTF-16 code unit goes low byte first, so 'A' gives 41 00. A character above U+FFFF
        // arrives as two surrogates and takes four bytes.
        bytes.push_back(static_cast<uint8_t>(c.unicode()));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    return bytes;
}

CNodeContent& CNodeContent::operator=(const CNodeContent& other)
{
    // Returns early on self-assignment, because children are cleared before they are rebuilt from
    // other.
    if (this == &other)
        return *this;
    properties = other.properties;
    children.clear();
    for (const Child& child : other.children)
        children.push_back({child.nid, child.node ? std::make_unique<CNodeContent>(*child.node) : nullptr, child.data, child.table});
    return *this;
}

void CNodeContent::SetProperty(uint16_t id, uint16_t type, std::vector<uint8_t> value)
{
    auto it = std::find_if(properties.begin(), properties.end(), [id](const CNodeProperty& p) { return p.id == id; });
    if (it == properties.end())
        it = properties.insert(properties.end(), CNodeProperty{id, type, {}});
    it->type = type;
    it->value = std::move(value);
}

void CNodeContent::SetSubnodeValue(uint16_t id, uint16_t type, uint64_t bidData)
{
    // Empties the value first, so the property carries nothing inline and only points at the
    // stored data.
    SetProperty(id, type, {});
    for (CNodeProperty& prop : properties)
        if (prop.id == id)
            prop.subnodeData = bidData;
}

void CNodeContent::SetInt32(uint16_t id, uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    WriteLE32(bytes.data(), value);
    SetProperty(id, 0x0003, std::move(bytes));
}

void CNodeContent::SetString(uint16_t id, const QString& text, bool ansi)
{
    if (ansi)
        SetProperty(id, 0x001E, EncodeWindows1252(text));
    else
        SetProperty(id, 0x001F, EncodeUtf16Le(text));
}

CNodeContent& CNodeContent::AddChildNode(uint32_t nid)
{
    children.push_back({nid, std::make_unique<CNodeContent>(), {}, nullptr});
    return *children.back().node;
}

void CNodeContent::AddDataSubnode(uint32_t nid, std::vector<uint8_t> data)
{
    children.push_back({nid, nullptr, std::move(data), nullptr});
}

void CNodeContent::AddTableSubnode(uint32_t nid, const CTableContent& table)
{
    children.push_back({nid, nullptr, {}, std::make_shared<const CTableContent>(table)});
}

void CNodeContent::AddTableSubnode(uint32_t nid, CTableContent&& table)
{
    children.push_back({nid, nullptr, {}, std::make_shared<const CTableContent>(std::move(table))});
}
