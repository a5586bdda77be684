#include "properties/PropNameCatalogue.h"

#include "properties/PropertyNameTable.h"

#include <algorithm>

namespace {

constexpr uint32_t kLastStage1TagId = 0x401A;
constexpr uint32_t kLastStage2TagId = 0x8C6F;
constexpr uint32_t kLastTagId = 0xFFFF;
constexpr int kPropIdShift = 16;

// The "0x%.8X" text of an id. Built by hand: the grid asks for it on every row
// whose id has no name, and printf-style formatting costs several times more.
QString HexIdText(uint32_t id)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr int kHexDigits = 8;
    QString text(2 + kHexDigits, u'0');
    QChar* out = text.data();
    out[1] = u'x';
    for (int i = kHexDigits - 1; i >= 0; --i, id >>= 4)
        out[2 + i] = QLatin1Char(kDigits[id & 0xF]);
    return text;
}

bool RowIdBelow(const PropertyNameRow& row, uint32_t id)
{
    return row.id < id;
}

} // namespace

void PropNameCatalogue::AddTagName(uint32_t tag, const QString& name)
{
    AppendEntry(tag >> kPropIdShift, name);
}

void PropNameCatalogue::AddNamedPropName(uint32_t lid, const QString& name)
{
    AppendEntry(lid, name);
}

void PropNameCatalogue::AppendEntry(uint32_t id, const QString& name)
{
    m_firstEntryOf.try_emplace(id, m_propIds.GetCount());
    m_propIds.AddTail(id);
    m_propNames.AddTail(name);
}

void PropNameCatalogue::RegisterTagRows(uint32_t firstId, uint32_t lastId)
{
    const auto rows = PropertyTagNameRows();
    auto it = std::lower_bound(rows.begin(), rows.end(), firstId, RowIdBelow);
    for (; it != rows.end() && it->id <= lastId; ++it)
        AddTagName(uint32_t(it->id) << kPropIdShift, QString::fromLatin1(it->name));
}

void PropNameCatalogue::RegisterStage1()
{
    RegisterTagRows(0, kLastStage1TagId);
}

void PropNameCatalogue::RegisterStage2()
{
    RegisterTagRows(kLastStage1TagId + 1, kLastStage2TagId);
}

// The named-property names come after every tag name, so a LID that equals a
// property id is answered with the tag's name.
void PropNameCatalogue::RegisterStage3()
{
    RegisterTagRows(kLastStage2TagId + 1, kLastTagId);
    for (const PropertyNameRow& row : NamedPropertyNameRows())
        AddNamedPropName(row.id, QString::fromLatin1(row.name));
}

QString PropNameCatalogue::GetPropertyName(uint32_t id) const
{
    const auto found = m_firstEntryOf.find(id);
    if (found != m_firstEntryOf.end())
        return m_propNames.GetAt(found->second);
    return HexIdText(id);
}
