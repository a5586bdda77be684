/*
 * Passes every role of the source model through unchanged except decoration, font, foreground and
 * background, which it derives from the source's ControlRole values.
 */
#include "platform/widgets/ControlViewProxy.h"

#include "platform/ColorRef.h"
#include "platform/ControlRoles.h"

#include <QColor>
#include <QFont>

namespace {

QVariant ColorFrom(const QVariant& value)
{
    // No colour, or kDefaultColor, gives an empty value so the view keeps its own palette colour.
    if (!value.isValid() || value.toUInt() == kDefaultColor)
        return {};
    const COLORREF c = value.toUInt();
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

void CControlViewProxy::SetImageList(const QList<QIcon>& images)
{
    m_images = images;
    // Every cell is reported changed so views fetch their icons again; an empty model has no index
    // to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DecorationRole});
}

QVariant CControlViewProxy::IconFor(const QModelIndex& index) const
{
    const QVariant image = QIdentityProxyModel::data(index, ControlRole::Image);
    const int i = image.isValid() ? image.toInt() : -1;
    // An absent or out-of-range image index shows no icon.
    return i >= 0 && i < m_images.size() ? QVariant(m_images[i]) : QVariant();
}

QVariant CControlViewProxy::data(const QModelIndex& index, int role) const
{
    switch (role) {
    case Qt::DecorationRole: return IconFor(index);
    case Qt::FontRole: {
        if (!QIdentityProxyModel::data(index, ControlRole::Bold).toBool())
            return {};
        QFont font;
        font.setBold(true);
        return font;
    }
    case Qt::ForegroundRole: return ColorFrom(QIdentityProxyModel::data(index, ControlRole::TextColor));
    case Qt::BackgroundRole: return ColorFrom(QIdentityProxyModel::data(index, ControlRole::BackColor));
    default: return QIdentityProxyModel::data(index, role);
    }
}
