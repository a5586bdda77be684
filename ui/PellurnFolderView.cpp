#include "ui/PellurnFolderView.h"

CPellurnFolderView::CPellurnFolderView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PellurnFolderView");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}
