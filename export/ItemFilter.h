#pragma once
// The saving filter as the composition sees it: the main frame's check of an
// item's From, To, subject, delivery date and class against the run's
// filter. None installed means every item passes.
#include "platform/OleDateTime.h"

#include <QString>

class CItemFilter
{
public:
    virtual ~CItemFilter() = default;
    virtual bool CheckItemDescriptor(const QString& from, const QString& to, const QString& subject,
                                     const COleDateTime& delivery, const QString& messageClass) = 0;
};
