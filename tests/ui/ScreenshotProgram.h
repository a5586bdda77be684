// What the screenshot programs do before they show anything: a private
// profile (the user's settings stay untouched), their boxes answered by the
// program, and the main window at a size the pictures are compared at.
#pragma once

#include "platform/MessageBoxService.h"
#include "ui/FrameTexts.h"
#include "ui/MainFrame.h"
#include "ui/ProgramResources.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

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
