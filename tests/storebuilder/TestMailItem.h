#pragma once
// Whole mail items for synthetic stores: texts in a chosen code page (ANSI
// stores) or UTF-16, a plain or HTML body, recipients, file attachments and
// embedded messages nested as deep as wanted.
#include "NodeContent.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class CStoreBuilder;
struct CTestMailItem;

struct CTestRecipient
{
    QString name;
    QString address;
    uint32_t type = 1;  // 1 To, 2 Cc, 3 Bcc
    // "EX" for one an Exchange address book knows, its address then an X.500 one.
    QString addressType = QStringLiteral("SMTP");
};

struct CTestAttachment
{
    QString name;                     // long file name and display name; empty: none
    QByteArray data;                  // the value of the data property
    std::optional<uint32_t> method;   // the attach method; none: left out
    std::shared_ptr<CTestMailItem> embedded;  // set: an embedded message (method 5)
};

struct CTestMailItem
{
    QString subject;
    QString senderName;
    QString senderAddress;
    QString body;           // plain body
    QByteArray html;        // HTML body bytes as stored; empty: none
    QByteArray transportHeaders;  // as stored (ASCII); empty: none
    uint64_t deliveryTime = 0;
    // The item's code page: its 8-bit texts in an ANSI store are written in
    // it and it is stored as the message code page. 0: Windows-1252, not stored.
    uint32_t codePage = 0;
    std::vector<CTestRecipient> recipients;
    // Crafted: rows the recipient table holds after the recipients', with
    // nothing in them but their row ID.
    uint32_t blankRecipientRows = 0;
    // Crafted: this many copies more of the last recipient's row (the same
    // person again and again), before the blank ones.
    uint32_t repeatedRecipientRows = 0;
    std::vector<CTestAttachment> attachments;
};

// An attachment that is the message itself (attach method 5), named so.
CTestAttachment EmbeddedMessage(const QString& name, CTestMailItem message);

// The item's property context with its recipient table, attachments and
// embedded messages as subnodes.
CNodeContent MailItemNodeContent(const CTestMailItem& item, bool ansi);

// A message that holds itself: its one attachment is an embedded message
// whose property context and subnode tree are the message's own. Returns
// {bidData, bidSub} for the message's NBT entry.
std::pair<uint64_t, uint64_t> WriteSelfContainingMessage(CStoreBuilder& builder, const CTestMailItem& item);

// The text in the code page (Windows-1252 for 0), as a store writes PT_STRING8.
QByteArray EncodeInCodePage(const QString& text, uint32_t codePage);
