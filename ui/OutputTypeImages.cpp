/*
 * Draws the output type page's images with QPainter. The list starts as 27 transparent 16 x 16
 * icons, and fixed indexes are then replaced by document sheets with a labelled band, an envelope,
 * or round letter badges. Indexes 11 to 14, 21, 23 and 26 are never assigned and stay blank.
 */
#include "ui/OutputTypeImages.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kImageSize = 16;
constexpr int kImageCount = 27;

QPixmap Blank()
{
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Letters(QPainter& p, const QRectF& box, const QString& text, const QColor& color)
{
    QFont font = p.font();
    // Labels longer than two characters get 5-pixel letters so they fit the 16-pixel band. For
    // example, "DBX" is drawn at 5 pixels.
    font.setPixelSize(text.size() > 2 ? 5 : 7);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
}

// A sheet of paper with a coloured band naming the file type.
QIcon Document(const QColor& band, const QString& text)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(110, 110, 110));
    p.setBrush(Qt::white);
    // The half-pixel coordinates put the one-pixel outline on pixel centres, so antialiasing keeps
    // it sharp. The missing top-right corner gives the sheet a folded look.
    p.drawPolygon(QPolygonF({{2.5, 0.5}, {10.5, 0.5}, {13.5, 3.5}, {13.5, 15.5}, {2.5, 15.5}}));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    // The band covers rows 8 to 14 across the full width, over the sheet's lower half, and carries
    // the label.
    p.drawRect(QRectF(0, 8, 16, 7));
    Letters(p, QRectF(0, 8, 16, 7), text, Qt::white);
    return QIcon(pixmap);
}

// A round badge with a letter: a mail service.
QIcon Service(const QColor& color, const QString& letter)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(140));
    p.setBrush(color);
    // Inset by half a pixel so the outline stays inside the 16 x 16 pixmap.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

// A closed envelope: one file or account receiving many messages.
QIcon Envelope(const QColor& color)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(color);
    p.drawRect(QRectF(0.5, 3.5, 15, 10));
    // The flap's V-shaped line from the top corners down to the middle.
    p.drawPolyline(QPolygonF({{0.5, 3.5}, {8, 9}, {15.5, 3.5}}));
    return QIcon(pixmap);
}

} // namespace

QList<QIcon> BuildOutputTypeImageList()
{
    QList<QIcon> images;
    // Pre-filling makes every index up to 26 exist, so the assignments below can target any slot
    // and unassigned slots stay blank.
    for (int i = 0; i < kImageCount; ++i)
        images << QIcon(Blank());
    images[0] = Document(QColor(0, 120, 120), QStringLiteral("DBX"));
    images[1] = Document(QColor(40, 110, 200), QStringLiteral("EML"));
    images[2] = Document(QColor(220, 110, 20), QStringLiteral("HTM"));
    images[3] = Envelope(QColor(250, 230, 150));
    images[4] = Document(QColor(170, 90, 20), QStringLiteral("MHT"));
    images[5] = Document(QColor(30, 80, 160), QStringLiteral("MSG"));
    images[6] = Document(QColor(200, 30, 30), QStringLiteral("PDF"));
    images[7] = Document(QColor(20, 90, 170), QStringLiteral("PST"));
    images[8] = Document(QColor(90, 60, 160), QStringLiteral("RTF"));
    images[9] = Document(QColor(100, 100, 100), QStringLiteral("TXT"));
    images[10] = Document(QColor(30, 140, 70), QStringLiteral("MBX"));
    images[15] = Service(QColor(220, 60, 20), QStringLiteral("O"));
    images[16] = Service(QColor(200, 30, 40), QStringLiteral("G"));
    images[17] = Service(QColor(30, 90, 170), QStringLiteral("D"));
    images[18] = Service(QColor(0, 110, 200), QStringLiteral("E"));
    images[19] = Service(QColor(210, 60, 50), QStringLiteral("G"));
    images[20] = Service(QColor(100, 30, 160), QStringLiteral("Y"));
    images[22] = Service(QColor(0, 120, 215), QStringLiteral("M"));
    images[24] = Service(QColor(30, 30, 30), QStringLiteral("A"));
    images[25] = Service(QColor(120, 150, 180), QStringLiteral("i"));
    return images;
}
