#include "ui/PellurnMailPreviewViewEX.h"

CPellurnMailPreviewViewEX::CPellurnMailPreviewViewEX(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnMailPreviewViewEX");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}
