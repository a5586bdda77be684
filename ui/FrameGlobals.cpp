/*
 * Defines the frame-wide shared values with their fresh-start settings, and ResetFrameGlobals sets
 * each back to those same values when a new frame is made.
 */
#include "ui/FrameGlobals.h"

bool g_bFolderLoading = false;
HTREEITEM g_hLoadingFolder = nullptr;
HTREEITEM g_hRequestedFolder = nullptr;
bool g_bListFullHeight = false;
CPellurnMailPreviewView* g_pPreviewView = nullptr;
CTreeCtrl* g_hFolderTree = nullptr;
QString g_strStartFolder;

void ResetFrameGlobals()
{
    g_bFolderLoading = false;
    g_hLoadingFolder = nullptr;
    g_hRequestedFolder = nullptr;
    g_bListFullHeight = false;
    g_pPreviewView = nullptr;
    g_hFolderTree = nullptr;
    g_strStartFolder.clear();
}
