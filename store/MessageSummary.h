#pragma once
// The handful of properties a message shows in the item list and the Find
// results, read once per listed message.
#include "store/OstStore.h"

struct CMessageSummary
{
    uint32_t importance = 0;
    uint32_t flags = 0;
    uint32_t iconIndex = 0;
    QString messageClass;
    QString subject;  // without the subject prefix
    QString fullSubject;
    QString senderName;
    QString senderAddress;
    QString senderText;
    QString deliveryTime;
    int itemKind = 0;
};

// Message flags and the values of the importance and icon index properties.
constexpr uint32_t kMsgFlagRead = 0x01;
constexpr uint32_t kMsgFlagHasAttach = 0x10;
constexpr uint32_t kImportanceLow = 0;
constexpr uint32_t kImportanceHigh = 2;
constexpr uint32_t kIconRepliedMask = 0x105;
constexpr uint32_t kIconForwardedMask = 0x106;

// Image indexes of the item grids' image list.
constexpr int kImageUnreadMail = 0;
constexpr int kImageReadMail = 1;
constexpr int kImageHighImportance = 2;
constexpr int kImageLowImportance = 3;
constexpr int kImageAttachment = 5;
constexpr int kImageReplied = 6;
constexpr int kImageForwarded = 7;

// The kind icon of a row: mail shows its read, replied or forwarded state.
int RowKindImage(const CMessageSummary& summary);
// A mail that shows the unread icon: its read flag is clear and it was
// neither replied to nor forwarded. What Find and the reports count as unread.
bool IsUnreadMail(const CMessageSummary& summary);
// The importance icon, -1 for normal importance.
int RowImportanceImage(const CMessageSummary& summary);
// Decoded From field of a message's transport headers; empty when none.
QString ParseMimeText(const QString& mimeText);
