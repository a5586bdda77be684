/*
 * Builds a Unicode store of report messages and writes, beside it, the lines an independent reader
 * is expected to print for it. Each entry of kReports becomes two messages in Deleted Items: a
 * copy carrying the report class, then its twin without that class. Both come from the same mail
 * item's node content. The expected file fills the message count into a fixed template.
 */
#include "ReportStore.h"

#include "MailStoreWriter.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QFile>

#include <iterator>

namespace {

constexpr uint16_t kPropMessageClass = 0x001A;
constexpr uint16_t kPropDisplayTo = 0x0E04;

struct Report
{
    const char* messageClass;
    const char* subject;
    const char* senderName;
    const char* senderAddress;
    const char* body;
};

// ReportMessageClasses returns these classes in this order, the same order in which they enter the
// store.
const Report kReports[] = {
    {"REPORT.IPM.Note.NDR", "Undeliverable: Budget", "Mail Delivery System", "postmaster@example.org",
     "Your message did not reach some or all of the intended recipients."},
    {"REPORT.IPM.Note.DR", "Delivered: Budget", "Mail Delivery System", "postmaster@example.org",
     "Your message has been delivered to the following recipients."},
    {"REPORT.IPM.Note.IPNRN", "Read: Budget", "Bob Reader", "bob@example.org",
     "Your message was read on Tuesday, 5 March 2024."},
    {"REPORT.IPM.Note.IPNNRN", "Not read: Budget", "Bob Reader", "bob@example.org",
     "Your message was deleted without being read."},
};

// The reference reader's own lines: the folders of the tree it exports and
// its totals.
const char kExpected[] = "folder\t/\t0\t\n"
                         "folder\t/Search Root\t0\t\n"
                         "folder\t/Top of Personal Folders\t0\t\n"
                         "folder\t/Top of Personal Folders/Deleted Items\t%1\tMessage=%1\n"
                         "total\texport\t%1\tMessage=%1\n"
                         "total\trecovered\t0\t\n"
                         "total\torphans\t0\t\n";

} // namespace

QStringList ReportMessageClasses()
{
    QStringList classes;
    for (const Report& report : kReports)
        classes << QLatin1String(report.messageClass);
    return classes;
}

bool WriteReportStore(const QString& path)
{
    CStoreBuilderOptions options;
    options.layout = StoreLayout::Unicode;
    CStoreBuilder builder(options);
    CMailStoreWriter writer(builder, QStringLiteral("Reports"));
    // Each report gets the next second from 9:30:00, shared by the report and its twin.
    int second = 0;
    for (const Report& report : kReports) {
        CTestMailItem item;
        item.subject = QLatin1String(report.subject);
        item.senderName = QLatin1String(report.senderName);
        item.senderAddress = QLatin1String(report.senderAddress);
        item.body = QLatin1String(report.body);
        item.deliveryTime = FileTimeOfUtc(2024, 3, 5, 9, 30, second++);
        item.recipients = {{QStringLiteral("Ann Sender"), QStringLiteral("ann@example.org"), 1}};
        // The twin is built first and then copied, so the report differs from it only by the
        // message class set below.
        CNodeContent twin = MailItemNodeContent(item, false);
        // Set before the copy, so both messages carry the display-to name.
        twin.SetString(kPropDisplayTo, item.recipients.front().name, false);
        CNodeContent node = twin;
        node.SetString(kPropMessageClass, QLatin1String(report.messageClass), false);
        // Each report is added before its twin.
        writer.AddMessage(kMailDeletedItemsNid, node);
        writer.AddMessage(kMailDeletedItemsNid, twin);
    }
    writer.Finish();
    if (!builder.Build().WriteToFile(path))
        return false;
    QFile expected(path + QStringLiteral(".expected.tsv"));
    // %1 becomes twice the report count: 4 reports give 8, the messages in Deleted Items and in
    // the export total. write returns -1 on failure, so any other result counts as written.
    return expected.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && expected.write(QString::fromLatin1(kExpected).arg(2 * std::size(kReports)).toUtf8()) >= 0;
}
