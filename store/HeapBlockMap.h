#pragma once
// Where each block of a heap gathered from a data tree begins in the gathered
// buffer: element k is the offset of block k (element 0 is 0).
#include "platform/FrameworkLists.h"

class CHeapBlockMap : public CDWordList
{
};
