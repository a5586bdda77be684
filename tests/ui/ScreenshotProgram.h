// What the screenshot programs do before they show anything: a private
// profile (the user's settings stay untouched), their boxes answered by the
// program, and the main window at a size the pictures are compared at.
#pragma once

#include "platform/MessageBoxService.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/ProgramResources.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

inline void UsePrivateProfile(const QTemporaryDir& scratch, IMessageBoxService& boxes)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath("config"));
    SetMessageBoxService(&boxes);
    InitProgramResources();
    QCoreApplication::setApplicationName(kAppName);
}

inline void ShowFrame(CMainFrame& frame)
{
    frame.resize(1280, 800);
    frame.show();
    QCoreApplication::processEvents();
}

// Writes the picture as path (PNG by its name), or says which file it could
// not write.
inline bool SavePicture(const QPixmap& picture, const QString& path)
{
    if (picture.save(path))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
}
