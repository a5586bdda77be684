#include "ui/PellurnListView.h"

CPellurnListView::CPellurnListView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnListView");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}
