#pragma once
// What the scan asks of the progress window beyond its status lines, which
// the store writes itself: the skip presentation of the raw search (the
// Cancel button reads "Skip" and the third line blinks) and warnings the user
// must see. The user interface implements it; the store links no widgets.
#include <QString>

class CScanPresentation
{
public:
    virtual ~CScanPresentation() = default;
    virtual void SetSkipPresentation(bool on) = 0;
    virtual void ShowScanWarning(const QString& text) = 0;
};
