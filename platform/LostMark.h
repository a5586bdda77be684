#pragma once
// How a raw-recovered item is marked wherever it is shown: the item grid's
// status text and the red its lost rows are drawn in.
#include "platform/ColorRef.h"

#include <QString>

inline const QString kLostMarkText = QStringLiteral("Lost/Deleted");
constexpr COLORREF kLostMarkColor = RGB(255, 0, 0);
