#pragma once
// The output type page's image list, drawn in code: 27 images of 16 x 16
// whose indexes the page's rows name (7 PST, 0 store folder, 10 MBOX, 5 MSG,
// 1 EML, 9 TXT, 8 RTF, 2 HTML, 4 MHTML, 6 PDF, 3 and 15 to 25 mail services).
#include <QIcon>
#include <QList>

QList<QIcon> BuildOutputTypeImageList();
