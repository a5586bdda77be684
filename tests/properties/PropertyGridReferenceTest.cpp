// The advanced-properties grid of every listed item against the independent
// reader's dump of the same item: one row per value it dumps (less the
// delivery time, which the grid leaves out), each row's tag as the reader
// names it, the value cell of its booleans and integers and, once chosen,
// its bytes in the hex page.
#include "RenderHarness.h"

#include "FixtureStores.h"
#include "ReferenceExport.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <QStringList>

#include <algorithm>

namespace {

constexpr uint16_t kPropDeliveryTime = 0x0E06;
constexpr uint16_t kFirstNamedId = 0x8000;
constexpr uint16_t kTypeBoolean = 0x000B;

constexpr uint16_t kTypeInteger16 = 0x0002;

// A boolean's or a 16-bit integer's record holds four bytes, of which the
// value is the first one or two; the reader dumps only those.
QByteArray Comparable(uint16_t type, const QByteArray& bytes)
{
    if (type == kTypeBoolean)
        return bytes.left(1);
    if (type == kTypeInteger16)
        return bytes.left(2);
    return bytes.left(CPropertyGridModel::kPageLimit);
}

// A named value by its type and bytes: the grid names it by its LID where
// the store's map has one, the reader by its own resolution of the map, so
// the two are compared by what they hold.
QByteArray NamedKey(uint16_t type, const QByteArray& bytes)
{
    return QByteArray::number(type, 16) + ':' + Comparable(type, bytes).toHex();
}

QString TagList(const QList<uint32_t>& tags)
{
    QStringList texts;
    for (uint32_t tag : tags)
        texts.append(QString::asprintf("0x%08X", tag));
    texts.sort();
    return texts.join(QLatin1Char(' '));
}

// What the grid's value cell shows for a boolean or an integer of the
// reader's bytes; a null text for the other types.
QString ScalarText(uint16_t type, const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (type == kTypeBoolean && bytes.size() == 1)
        return b[0] ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == kTypeInteger16 && bytes.size() == 2)
        return QString::number(static_cast<int16_t>(b[0] | (b[1] << 8)));
    if (type == 0x0003 && bytes.size() == 4)
        return QString::number(static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24)));
    return {};
}

QString Keys(const QList<QByteArray>& keys)
{
    QStringList texts;
    for (const QByteArray& key : keys)
        texts.append(QString::fromLatin1(key.left(40)));
    return texts.join(QLatin1Char(' '));
}

void CompareGridWithReader(const FixtureStore& fixture)
{
    if (fixture.unreadable)
        return;
    SCOPED_TRACE(fixture.name.toStdString());
    CRenderHarness h;
    if (!h.Open(fixture.path))
        return;
    QHash<uint32_t, std::vector<ReaderValue>> reader;
    if (!ExportItemValues(fixture.path, reader)) {
        EXPECT_FALSE(fixture.hasExpected) << "the reader refused a store it has an export of";
        return;
    }
    size_t compared = 0;
    size_t known = 0;  // rows of items the reader exported
    for (const RenderFolder& folder : h.Folders()) {
        h.List(folder);
        for (size_t r = 0; r < h.RowCount(); ++r) {
            const CItemRowRef ref = h.Row(r);
            const auto found = reader.constFind(static_cast<uint32_t>(ref.nid));
            // Only the item as the store holds it now: a row the raw search
            // recovered may carry the same node id over an older version.
            int64_t bidData = 0, bidSub = 0;
            h.store->SearchNbt(h.store->m_ibNbtRoot, ref.nid, true, bidData, bidSub);
            if (found == reader.constEnd())
                continue;
            ++known;
            if (static_cast<uint64_t>(bidData) != ref.bidData)
                continue;
            SCOPED_TRACE((folder.path + QStringLiteral(" #%1").arg(r)).toStdString());
            QHash<uint32_t, QByteArray> expected;
            QList<QByteArray> expectedNamed;
            for (const ReaderValue& value : *found) {
                const uint16_t id = static_cast<uint16_t>(value.tag >> 16);
                const uint16_t type = static_cast<uint16_t>(value.tag);
                // The store lists no property whose value is empty (no heap
                // item behind it); the reader dumps those with no bytes.
                if (id == kPropDeliveryTime || value.bytes.isEmpty())
                    continue;
                if (id >= kFirstNamedId)
                    expectedNamed.append(NamedKey(type, value.bytes));
                else
                    expected.insert(value.tag, Comparable(type, value.bytes));
            }

            h.Show(r);
            ++compared;
            QHash<uint32_t, QByteArray> shown;
            QList<QByteArray> shownNamed;
            for (size_t row = 0; row < h.properties.GetRowCount(); ++row) {
                const QString tagText = h.properties.GetRow(row)->at(1);
                bool ok = false;
                const uint32_t tag = tagText.mid(2).toUInt(&ok, 16);
                ASSERT_TRUE(ok && tagText.startsWith(QStringLiteral("0x"))) << tagText.toStdString();
                // A chosen row shows its own bytes.
                h.properties.ClearPages();
                h.properties.OnPropertyRowChanged(static_cast<int>(row));
                const uint16_t type = static_cast<uint16_t>(tag);
                if (tag >> 16 >= kFirstNamedId)
                    shownNamed.append(NamedKey(type, h.properties.GetHexData()));
                else
                    shown.insert(tag, Comparable(type, h.properties.GetHexData()));
                // The value cell of the small scalar types, from the reader's bytes.
                const auto dumped = expected.constFind(tag);
                const QString cell = h.properties.GetRow(row)->at(3);
                if (dumped != expected.constEnd() && !ScalarText(type, *dumped).isNull()) {
                    EXPECT_EQ(cell, ScalarText(type, *dumped)) << tagText.toStdString();
                }
            }
            QList<uint32_t> onlyReader, onlyGrid, differing;
            QList<QByteArray> onlyGridNamed;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (!shown.contains(it.key()))
                    onlyReader.append(it.key());
                else if (shown.value(it.key()) != it.value())
                    differing.append(it.key());
            }
            for (auto it = shown.cbegin(); it != shown.cend(); ++it)
                if (!expected.contains(it.key()))
                    onlyGrid.append(it.key());
            EXPECT_TRUE(onlyReader.isEmpty() && onlyGrid.isEmpty() && differing.isEmpty())
                << "only the reader: " << TagList(onlyReader).toStdString()
                << "; only the grid: " << TagList(onlyGrid).toStdString()
                << "; other bytes: " << TagList(differing).toStdString();
            for (const QByteArray& key : std::as_const(shownNamed))
                expectedNamed.removeOne(key) || (onlyGridNamed.append(key.left(40)), true);
            EXPECT_TRUE(expectedNamed.isEmpty() && onlyGridNamed.isEmpty())
                << "named values only the reader has: " << Keys(expectedNamed).toStdString()
                << "; only the grid: " << Keys(onlyGridNamed).toStdString();
        }
    }
    EXPECT_TRUE(compared > 0 || known == 0);
}

class PropertyGridReference : public testing::TestWithParam<FixtureStore>
{
};

} // namespace

TEST_P(PropertyGridReference, EveryRowMatchesTheReaderDump)
{
    CompareGridWithReader(GetParam());
}

INSTANTIATE_TEST_SUITE_P(store, PropertyGridReference,
                         testing::ValuesIn(FindFixtureStores(QStringLiteral(OST_FIXTURES_DIR))), FixtureTestName);

namespace {
class PropertyGridExtraReference : public PropertyGridReference
{
};
} // namespace
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PropertyGridExtraReference);
TEST_P(PropertyGridExtraReference, EveryRowMatchesTheReaderDump)
{
    CompareGridWithReader(GetParam());
}
INSTANTIATE_TEST_SUITE_P(store_extra, PropertyGridExtraReference, testing::ValuesIn(FindExtraSampleStores()),
                         FixtureTestName);
