#include "SyntheticMailStore.h"

#include "MailStoreWriter.h"
#include "TestMessage.h"

CStoreImage BuildMailStore(const CStoreBuilderOptions& options, uint32_t folderCount, uint32_t messageCount)
{
    CStoreBuilder builder(options);
    const bool ansi = builder.IsAnsi();
    CMailStoreWriter writer(builder, QStringLiteral("Synthetic store"));
    std::vector<uint32_t> folders;
    for (uint32_t f = 0; f < folderCount; ++f) {
        // Every fourth folder is filed inside the one before it.
        const uint32_t parent = (f % 4 == 3) ? folders.back() : kMailIpmSubtreeNid;
        folders.push_back(writer.AddFolder(parent, QStringLiteral("Folder %1").arg(f, 3, 10, QLatin1Char('0'))));
    }
    const uint64_t base = FileTimeOfUtc(2010, 1, 1, 0, 0, 0);
    for (uint32_t i = 0; i < messageCount && !folders.empty(); ++i) {
        CTestMessage message;
        message.subject = QStringLiteral("Message %1").arg(i);
        message.senderName = QStringLiteral("Sender %1").arg(i % 97);
        message.senderAddress = QStringLiteral("sender%1@example.com").arg(i % 97);
        message.displayTo = QStringLiteral("Reader %1; Reader %2").arg(i % 13).arg(i % 7);
        message.deliveryTime = base + uint64_t(i) * 600 * 10'000'000;
        message.flags = (i % 3 == 0 ? 0x01u : 0u) | (i % 5 == 0 ? 0x10u : 0u);
        message.importance = i % 3;
        // Folders fill unevenly: the first of every three takes a double share.
        // Messages arrive in turn, as mail does, so each folder's NIDs are
        // spread over the whole range.
        const uint32_t slot = i % (folderCount + (folderCount + 2) / 3);
        const uint32_t folder = slot < folderCount ? slot : (slot - folderCount) * 3;
        writer.AddMessage(folders[folder], MessageNodeContent(message, ansi));
    }
    writer.Finish();
    return builder.Build();
}
