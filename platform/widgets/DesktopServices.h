#pragma once
// Addresses (mail, files, pages) go to the desktop's own handler through one
// function object, so a test can record them instead of starting a mail program.
#include <QUrl>
#include <functional>

using CUrlOpener = std::function<bool(const QUrl& url)>;

// The opener in use; empty means QDesktopServices::openUrl.
CUrlOpener& UrlOpener();

// Hands url to the opener in use; false when nothing took it.
bool OpenUrl(const QUrl& url);
