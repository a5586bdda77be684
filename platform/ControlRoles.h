#pragma once
// Item-data roles of the control models beyond Qt's own. The models are
// QtCore only, so images, fonts and colours travel as plain numbers that the
// views in platform/widgets turn into icons, fonts and brushes.
#include <Qt>

namespace ControlRole {
enum : int {
    Image = Qt::UserRole + 1,  // int index into the view's image list, -1 for none
    SelectedImage,             // int
    Bold,                      // bool
    TextColor,                 // COLORREF as uint, kDefaultColor for none
    BackColor,                 // COLORREF as uint, kDefaultColor for none
    Payload,                   // qulonglong hidden value of a cell
    ColumnWidth,               // int, header data; 0 means hidden
};
} // namespace ControlRole
