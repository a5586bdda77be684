#pragma once
// An empty page the program carries; no route of the saving wizard leads to it.
#include "ui/DravoPropSheet.h"

class CDlgPageSecond1 : public CSheetPage
{
public:
    using CSheetPage::CSheetPage;
};
