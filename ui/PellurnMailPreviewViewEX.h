#pragma once
// The preview pane (lower right): mail preview and advanced properties.
#include <QWidget>

class CPellurnMailPreviewViewEX : public QWidget
{
    Q_OBJECT
public:
    explicit CPellurnMailPreviewViewEX(QWidget* parent = nullptr);
};
