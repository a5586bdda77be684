/*
 * Builds a one-mail store whose HTML body refers to "welcome.png" and "images/Logo.PNG", while the
 * attached images are named "welcome.png" and "logo.png". So the second reference differs from its
 * attachment in folder and letter case. Two PNGs are drawn in memory, attached to the mail and,
 * when asked, copied to the caller. The mail is placed in an Inbox folder through a
 * CMailStoreWriter on a CStoreBuilder, and the built store is written to path.
 */
#include "ImagesByNameStore.h"

#include "MailStoreWriter.h"
#include "StoreBuilder.h"
#include "TestMailItem.h"
#include "TestMessage.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

// Draws the label in white, centred on a 160 by 48 image filled with the colour, and returns the
// image encoded as PNG through a QBuffer over a QByteArray.
QByteArray Picture(const QColor& colour, const QString& text)
{
    QImage image(160, 48, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Painting ends before the image is encoded, so the saved bytes include the drawn text.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

bool WriteImagesByNameStore(const QString& path, CImagesByNameStore* images)
{
    // Different colours and labels make the two images' bytes differ, so a test can tell which one
    // was shown.
    CImagesByNameStore pictures{Picture(QColor(30, 110, 180), QStringLiteral("Welcome")),
                                Picture(QColor(200, 80, 40), QStringLiteral("Logo"))};
    CTestMailItem item;
    item.subject = QStringLiteral("Welcome to your new mailbox");
    item.senderName = QStringLiteral("Mail Team");
    item.senderAddress = QStringLiteral("team@example.org");
    item.deliveryTime = FileTimeOfUtc(2003, 6, 2, 9, 30, 0);
    item.body = QStringLiteral("Welcome");
    item.html = QByteArrayLiteral("<html><body><p>Welcome! The pictures below are this mail's own attachments.</p>"
                                  "<p><img src=\"welcome.png\"></p><p><img src=\"images/Logo.PNG\"></p>"
                                  "</body></html>");
    item.recipients.push_back({QStringLiteral("Reader"), QStringLiteral("reader@example.org"), 1});
    // Each attachment is given its own copy of one picture's bytes, under the name the list pairs
    // with it.
    for (const auto& [name, data] : {std::pair{QStringLiteral("welcome.png"), pictures.welcome},
                                     std::pair{QStringLiteral("logo.png"), pictures.logo}}) {
        CTestAttachment attachment;
        attachment.name = name;
        attachment.data = data;
        attachment.method = 1u;
        item.attachments.push_back(attachment);
    }
    CStoreBuilder builder(CStoreBuilderOptions{});
    CMailStoreWriter writer(builder, QStringLiteral("Welcome"));
    const uint32_t inbox = writer.AddFolder(kMailIpmSubtreeNid, QStringLiteral("Inbox"));
    // The message content is built for the same ANSI or Unicode form as the store the builder
    // makes.
    writer.AddMessage(inbox, MailItemNodeContent(item, builder.IsAnsi()));
    // The writer is finished before the builder builds, so the folder and message are in the
    // written store.
    writer.Finish();
    // The pictures are copied out before the write, so the caller gets them even when writing
    // fails.
    if (images)
        *images = pictures;
    return builder.Build().WriteToFile(path);
}
