/*
 * Builds property contexts for summary-level messages and folders, a name-to-id map listing of
 * numeric named properties, and FILETIME values from UTC dates. BuildLargeFolderStore combines
 * these, adding a root folder, one mail folder and count messages directly to a CStoreBuilder,
 * each message parented to the folder. Texts go through SetString with the ansi flag, and empty
 * ones are left out.
 */
#include "TestMessage.h"

#include "NamedPropStreams.h"
#include "StoreBuilder.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

constexpr uint16_t kPtypTime = 0x0040;
constexpr uint32_t kRootNid = 0x122;
constexpr int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::vector<uint8_t> Le64(uint64_t value)
{
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

void SetText(CNodeContent& node, uint16_t id, const QString& text, bool ansi)
{
    if (!text.isEmpty())
        node.SetString(id, text, ansi);
}

} // namespace

CNodeContent MessageNodeContent(const CTestMessage& message, bool ansi)
{
    CNodeContent node;
    SetText(node, 0x001A, message.messageClass, ansi);
    SetText(node, 0x0037, message.subject, ansi);
    SetText(node, 0x003D, message.subjectPrefix, ansi);
    SetText(node, 0x0C1A, message.senderName, ansi);
    SetText(node, 0x0C1F, message.senderAddress, ansi);
    SetText(node, 0x0E04, message.displayTo, ansi);
    SetText(node, 0x007D, message.transportHeaders, ansi);
    SetText(node, 0x8235, message.smtpSender, ansi);
    SetText(node, 0x3A06, message.givenName, ansi);
    SetText(node, 0x3A11, message.surname, ansi);
    // A zero delivery time or an unset optional writes no property. Flags are always written, even
    // when 0.
    if (message.deliveryTime)
        node.SetProperty(0x0E06, kPtypTime, Le64(message.deliveryTime));
    if (message.importance)
        node.SetInt32(0x0017, *message.importance);
    node.SetInt32(0x0E07, message.flags);
    if (message.iconIndex)
        node.SetInt32(0x1080, *message.iconIndex);
    if (message.appointmentStart)
        node.SetProperty(kTestPropAppointmentStart, kPtypTime, Le64(*message.appointmentStart));
    if (message.appointmentEnd)
        node.SetProperty(kTestPropAppointmentEnd, kPtypTime, Le64(*message.appointmentEnd));
    return node;
}

// Each LID's property set is chosen by the 0x100-wide range it falls in, and any LID outside those
// ranges goes to the common set. For example, 0x820D falls in 0x8200-0x82FF. Each entry records
// propId - 0x8000, so 0x820D is listed as 0x020D.
CNodeContent NameToIdMapListing(std::initializer_list<uint32_t> lids,
                                std::initializer_list<std::pair<uint32_t, uint16_t>> others)
{
    // Each LID in the property set Outlook keeps it in, by its range:
    // contacts, tasks, appointments, journal entries, the rest common.
    CNamedPropStreams streams;
    const std::pair<uint32_t, uint16_t> sets[] = {
        {0x8000, streams.AddGuid(StoredGuidOf(0x00062004))}, {0x8100, streams.AddGuid(StoredGuidOf(0x00062003))},
        {0x8200, streams.AddGuid(StoredGuidOf(0x00062002))}, {0x8700, streams.AddGuid(StoredGuidOf(0x0006200A))}};
    const uint16_t common = streams.AddGuid(StoredGuidOf(0x00062008));
    auto add = [&](uint32_t lid, uint16_t propId) {
        uint16_t set = common;
        for (const auto& [first, guid] : sets)
            if (lid >= first && lid < first + 0x100)
                set = guid;
        streams.AddNumeric(lid, set, static_cast<uint16_t>(propId - 0x8000));
    };
    for (const uint32_t lid : lids)
        add(lid, static_cast<uint16_t>(lid));
    for (const auto& [lid, propId] : others)
        add(lid, propId);
    return streams.Content();
}

uint64_t FileTimeOfUtc(int year, int month, int day, int hour, int minute, int second)
{
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    // 1970-01-01 00:00:00 UTC gives (0 + 11,644,473,600) * 10,000,000 = 116,444,736,000,000,000
    // ticks.
    return static_cast<uint64_t>((utc.toSecsSinceEpoch() + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
}

CNodeContent FolderNodeContent(const QString& name)
{
    CNodeContent folder;
    // Folder texts are always written as Unicode, and the count under 0x3602 is 0.
    folder.SetString(0x3001, name, false);
    folder.SetInt32(0x3602, 0);
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), false);
    return folder;
}

uint32_t MessageNid(uint32_t index)
{
    // Index 0 gives (0x10000 << 5) | 0x4 = 0x200004, and each next index adds 0x20.
    return ((0x10000u + index) << 5) | 0x4;
}

CStoreImage BuildLargeFolderStore(const CStoreBuilderOptions& options, uint32_t count)
{
    CStoreBuilder builder(options);
    const bool ansi = builder.IsAnsi();
    CNodeContent root;
    root.SetString(0x3001, QString(), ansi);
    // The root node is added as its own parent.
    builder.AddNode(kRootNid, kRootNid, root);
    CNodeContent folder;
    folder.SetString(0x3001, QStringLiteral("Inbox"), ansi);
    folder.SetInt32(0x3602, count);
    folder.SetString(0x3613, QStringLiteral("IPF.Note"), ansi);
    builder.AddNode(kLargeFolderNid, kRootNid, folder);
    const uint64_t base = FileTimeOfUtc(2010, 1, 1, 0, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        CTestMessage message;
        message.subject = QStringLiteral("Message %1").arg(i);
        message.senderName = QStringLiteral("Sender %1").arg(i % 97);
        message.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
        message.displayTo = QStringLiteral("Reader %1; Reader %2").arg(i % 13).arg(i % 7);
        // Messages are ten minutes apart from the base, with the same subject, sender, flag and
        // importance pattern as BuildMailStore but all in one folder.
        message.deliveryTime = base + uint64_t(i) * 600 * kFileTimeTicksPerSecond;
        message.flags = (i % 3 == 0 ? 0x01u : 0u) | (i % 5 == 0 ? 0x10u : 0u);
        message.importance = i % 3;
        builder.AddNode(MessageNid(i), kLargeFolderNid, MessageNodeContent(message, ansi));
    }
    return builder.Build();
}
