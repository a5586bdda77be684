#pragma once
// Messages as the item list reads them: the summary properties of one
// message, written as a node's property context, and whole folders of them.
#include "NodeContent.h"
#include "StoreImage.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// Named properties the synthetic messages keep under ids equal to their
// LIDs; a store lists them so in its name-to-id map (NameToIdMapListing),
// else they are no properties of the item.
constexpr uint16_t kTestPropAppointmentStart = 0x820D;
constexpr uint16_t kTestPropAppointmentEnd = 0x820E;

struct CTestMessage
{
    QString messageClass = QStringLiteral("IPM.Note");
    QString subject;
    QString subjectPrefix;
    QString senderName;
    QString senderAddress;
    QString displayTo;
    QString transportHeaders;
    QString smtpSender;  // property 0x8235
    uint64_t deliveryTime = 0;  // FILETIME; 0 leaves the property out
    std::optional<uint32_t> importance;
    uint32_t flags = 0;
    std::optional<uint32_t> iconIndex;
    std::optional<uint64_t> appointmentStart;
    std::optional<uint64_t> appointmentEnd;
    // Contact fields.
    QString givenName;
    QString surname;
};

CNodeContent MessageNodeContent(const CTestMessage& message, bool ansi);

// The name-to-id map node (NID 0x61, parent 0) that lists each LID under the
// property id equal to it, then each (LID, property id) of others.
CNodeContent NameToIdMapListing(std::initializer_list<uint32_t> lids,
                                std::initializer_list<std::pair<uint32_t, uint16_t>> others = {});

// A mail folder of the given name, as a Unicode store keeps it.
CNodeContent FolderNodeContent(const QString& name);

// The FILETIME of a UTC date and time.
uint64_t FileTimeOfUtc(int year, int month, int day, int hour, int minute, int second);

struct CStoreBuilderOptions;

// A store with the root folder, one mail folder (nid kLargeFolderNid) and
// count messages in it, each with a sender, a subject, a delivery time and
// varied flags.
constexpr uint32_t kLargeFolderNid = 0x8022;
CStoreImage BuildLargeFolderStore(const CStoreBuilderOptions& options, uint32_t count);
// The NID of the n-th message (from 0) of a store builder folder.
uint32_t MessageNid(uint32_t index);
