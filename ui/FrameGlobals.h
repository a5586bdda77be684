#pragma once
// Program-wide values that the frame's handlers and the panes share.
#include "platform/Handles.h"

#include <QString>

class CTreeCtrl;
class CPellurnMailPreviewView;

extern bool g_bFolderLoading;
extern HTREEITEM g_hLoadingFolder;
extern HTREEITEM g_hRequestedFolder;
extern bool g_bListFullHeight;
extern CPellurnMailPreviewView* g_pPreviewView;
extern CTreeCtrl* g_hFolderTree;
extern QString g_strStartFolder;  // current folder when the frame was made, ending with '/'

// Back to the values of a fresh start (a new frame).
void ResetFrameGlobals();
