/*
 * Paints the icons of the folder tree, the item list and the list header with QPainter rather than
 * loading image files. Draw gives each painter routine a fresh transparent, antialiased pixmap, 16
 * by 16 unless a width is given, and wraps the result in a QIcon. The small routines draw single
 * shapes, and the three builders put them in the index order that the header documents.
 * Coordinates at .5 place one-pixel pen lines on pixel centres, so antialiased edges stay sharp.
 */
#include "ui/ListImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace {

constexpr int kImageSize = 16;
constexpr int kHeaderImageWidth = 12;
constexpr int kFolderImageCount = 13;

using Painter = std::function<void(QPainter&)>;

// The painter must end before the pixmap is turned into an icon, so that every stroke is in it.
QIcon Draw(const Painter& paint, int width = kImageSize, int height = kImageSize)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return QIcon(pixmap);
}

void Folder(QPainter& p, const QColor& color)
{
    // The darker pen outlines the folder, and the slightly darker brush marks the tab behind the
    // body.
    p.setPen(color.darker(160));
    p.setBrush(color.darker(115));
    p.drawRect(QRectF(1.5, 3.5, 6, 3));
    p.setBrush(color);
    p.drawRect(QRectF(1.5, 5.5, 13, 8));
}

void Envelope(QPainter& p, bool open)
{
    p.setPen(QColor(90, 90, 90));
    p.setBrush(open ? QColor(255, 255, 255) : QColor(250, 230, 150));
    // The open envelope has a raised flap peak with a fold line across the front. The closed one
    // is a rectangle with its flap drawn as a V.
    if (open) {
        p.drawPolygon(QPolygonF({{1.5, 7.5}, {8, 2.5}, {14.5, 7.5}, {14.5, 13.5}, {1.5, 13.5}}));
        p.drawPolyline(QPolygonF({{1.5, 7.5}, {8, 11}, {14.5, 7.5}}));
        return;
    }
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    p.drawPolyline(QPolygonF({{1.5, 3.5}, {8, 8.5}, {14.5, 3.5}}));
}

void Arrow(QPainter& p, bool forward, const QColor& color)
{
    p.setPen(QPen(color, 1.6));
    // Forward runs from x 9 to a tip at 15 (pointing right); backward runs from 14 to a tip at 7
    // (pointing left).
    const qreal tip = forward ? 15 : 7;
    const qreal tail = forward ? 9 : 14;
    p.drawLine(QPointF(tail, 12), QPointF(tip, 12));
    // Forward gives back = 12.5, so the head is drawn from (12.5, 9.5) through (15, 12) to (12.5,
    // 14.5).
    const qreal back = forward ? tip - 2.5 : tip + 2.5;
    p.drawPolyline(QPolygonF({{back, 9.5}, {tip, 12}, {back, 14.5}}));
}

void Exclamation(QPainter& p, const QColor& color, qreal x = 8)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRectF(x - 1.5, 1, 3, 9));
    p.drawEllipse(QRectF(x - 1.5, 11.5, 3, 3));
}

void DownArrow(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 80, 200));
    p.drawRect(QRectF(6.5, 1.5, 3, 7));
    p.drawPolygon(QPolygonF({{3, 8}, {13, 8}, {8, 14.5}}));
}

void Flag(QPainter& p, const QColor& color, qreal scale = 1)
{
    // The horizontal scale stays on the painter for the rest of the routine. Each Draw call has
    // its own painter, so it reaches no other icon.
    p.scale(scale, 1);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.drawLine(QPointF(3, 1.5), QPointF(3, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({{3.5, 2}, {13, 4.5}, {3.5, 8}}));
}

void Clip(QPainter& p, qreal scale = 1)
{
    p.scale(scale, 1);
    p.setPen(QPen(QColor(70, 70, 70), 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(6, 11);
    path.lineTo(6, 4);
    // The arcs turn the shape into a clip: a half turn over the top from x 6 to 10, then a half
    // turn under the bottom from x 10 back to 4.
    path.arcTo(QRectF(6, 1.5, 4, 4), 180, -180);
    path.lineTo(10, 12);
    path.arcTo(QRectF(4, 10, 6, 5), 0, -180);
    path.lineTo(4, 5);
    p.drawPath(path);
}

void Page(QPainter& p, qreal width)
{
    p.setPen(QColor(80, 80, 80));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, width - 3, 13));
    // Lines are drawn at y 5, 8 and 11.
    for (qreal y = 5; y < 13; y += 3)
        p.drawLine(QPointF(3.5, y), QPointF(width - 3.5, y));
}

void Calendar(QPainter& p)
{
    p.setPen(QColor(70, 70, 70));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(QColor(200, 50, 50));
    p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90));
    // This gives a two-by-three grid of day squares at x 3.5, 7 and 10.5, on rows at y 8 and 11.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(3.5 + col * 3.5, 8 + row * 3, 2, 2));
}

void Journal(QPainter& p)
{
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(120, 90, 180));
    p.drawRect(QRectF(3.5, 1.5, 10, 13));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 4.5, 5, 3));
    p.setPen(QPen(QColor(60, 60, 60), 1.4));
    for (qreal y = 4; y < 14; y += 3)
        p.drawLine(QPointF(2, y), QPointF(4.5, y));
}

void Sticky(QPainter& p)
{
    p.setPen(QColor(170, 150, 30));
    p.setBrush(QColor(255, 240, 110));
    p.drawPolygon(QPolygonF({{1.5, 1.5}, {14.5, 1.5}, {14.5, 10}, {10, 14.5}, {1.5, 14.5}}));
    p.drawLine(QPointF(10, 14.5), QPointF(10, 10));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 10));
}

void Task(QPainter& p)
{
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 3.5, 11, 11));
    p.setPen(QPen(QColor(30, 150, 50), 2));
    p.drawPolyline(QPolygonF({{3.5, 8.5}, {6.5, 12}, {14.5, 2}}));
}

void Person(QPainter& p, qreal x, const QColor& color)
{
    p.setPen(color.darker(150));
    p.setBrush(color);
    p.drawEllipse(QRectF(x - 2.5, 2, 5, 5));
    // drawChord takes angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the
    // ellipse. Centred at y 14, it covers y 8 to 14 as the shoulders.
    p.drawChord(QRectF(x - 5, 8, 10, 12), 0, 180 * 16);
}

void Store(QPainter& p)
{
    p.setPen(QColor(40, 70, 120));
    p.setBrush(QColor(110, 160, 220));
    p.drawRect(QRectF(2.5, 4, 11, 9));
    p.drawEllipse(QRectF(2.5, 10.5, 11, 4));
    p.setPen(Qt::NoPen);
    // With no pen, this rectangle covers the top outline of the lower ellipse, so the body and
    // base read as one cylinder.
    p.drawRect(QRectF(3, 9, 10, 3));
    p.setPen(QColor(40, 70, 120));
    p.setBrush(QColor(170, 205, 240));
    p.drawEllipse(QRectF(2.5, 1.5, 11, 5));
}

const QColor kFolderYellow(240, 200, 90);

} // namespace

QList<QIcon> BuildFolderImageList()
{
    QList<QIcon> images;
    // All 13 start as the plain yellow folder. Indexes 0, 2, 3, 6, 7 and 12 keep it; the others
    // are replaced below.
    for (int i = 0; i < kFolderImageCount; ++i)
        images << Draw([](QPainter& p) { Folder(p, kFolderYellow); });
    images[1] = Draw(Calendar);
    images[4] = Draw(Journal);
    images[5] = Draw(Sticky);
    images[8] = Draw(Task);
    images[9] = Draw(Store);
    images[10] = Draw([](QPainter& p) {
        Folder(p, kFolderYellow);
        // The badge is scaled to 0.6 and moved to the folder's lower right, then drawn over the
        // folder.
        p.translate(4, 5);
        p.scale(0.6, 0.6);
        Envelope(p, false);
    });
    images[11] = Draw([](QPainter& p) {
        Folder(p, kFolderYellow);
        p.translate(4, 4);
        p.scale(0.6, 0.6);
        Person(p, 8, QColor(80, 130, 200));
    });
    return images;
}

QList<QIcon> BuildItemImageList()
{
    const QColor red(220, 30, 30);
    const QColor blue(40, 80, 200);
    // The order of this list is the item image index: 0 unread mail through 13 distribution list.
    return {
        Draw([](QPainter& p) { Envelope(p, false); }),
        Draw([](QPainter& p) { Envelope(p, true); }),
        Draw([red](QPainter& p) { Exclamation(p, red); }),
        Draw(DownArrow),
        Draw([red](QPainter& p) { Flag(p, red); }),
        Draw([](QPainter& p) { Clip(p); }),
        Draw([blue](QPainter& p) { Envelope(p, true); Arrow(p, false, QColor(120, 40, 160)); }),
        Draw([blue](QPainter& p) { Envelope(p, true); Arrow(p, true, blue); }),
        Draw(Journal),
        Draw(Task),
        Draw(Calendar),
        Draw([](QPainter& p) { Person(p, 8, QColor(80, 130, 200)); }),
        Draw(Sticky),
        Draw([](QPainter& p) {
            Person(p, 5.5, QColor(120, 170, 220));
            Person(p, 10.5, QColor(80, 130, 200));
        }),
    };
}

QList<QIcon> BuildHeaderImageList()
{
    // narrow = 12 / 16 = 0.75. Clip and Flag scale their 16-pixel drawings by it horizontally to
    // fit the 12-pixel images.
    constexpr qreal narrow = qreal(kHeaderImageWidth) / kImageSize;
    return {
        Draw([](QPainter& p) { Page(p, kHeaderImageWidth); }, kHeaderImageWidth),
        Draw([](QPainter& p) { Exclamation(p, QColor(200, 30, 30), 6); }, kHeaderImageWidth),
        Draw([narrow](QPainter& p) { Clip(p, narrow); }, kHeaderImageWidth),
        Draw([narrow](QPainter& p) { Flag(p, QColor(200, 30, 30), narrow); }, kHeaderImageWidth),
    };
}
