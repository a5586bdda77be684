#pragma once
// Shows a control model in a Qt view: image indexes become icons from the
// view's image list, the bold flag a bold font, COLORREF colours brushes.
#include <QIcon>
#include <QIdentityProxyModel>
#include <QList>

class CControlViewProxy : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit CControlViewProxy(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}

    void SetImageList(const QList<QIcon>& images);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVariant IconFor(const QModelIndex& index) const;

    QList<QIcon> m_images;
};
