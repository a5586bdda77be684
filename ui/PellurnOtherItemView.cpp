#include "ui/PellurnOtherItemView.h"

CPellurnOtherItemView::CPellurnOtherItemView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnOtherItemView");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}
