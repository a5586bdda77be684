#pragma once
// The saving wizard's folder chooser, shared by the destination and MBOX
// pages: the chosen folder goes into the page's destination edit and becomes
// the application's save folder; a network path is refused.
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

inline constexpr char kSaveFolderTitle[] = "Select the Saving Location";
inline constexpr char kNetworkPathText[] = "Network path are not allowed.";

// Runs the chooser and gives the chosen folder, or an empty text for Cancel.
using SaveFolderChooser = std::function<QString(QWidget* owner, const QString& title)>;

// Replaces the chooser (tests answer without a modal loop); an empty one
// restores the folder dialog. Returns the one it replaced.
SaveFolderChooser SetSaveFolderChooser(SaveFolderChooser chooser);

// True when the folder is a network one ("//server/share", "\\server\share").
bool IsNetworkPath(const QString& folder);

void BrowseSaveFolder(QWidget* owner, QLineEdit* destination);
