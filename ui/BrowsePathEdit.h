#pragma once
// An edit that can run a folder chooser or an open-file chooser and takes the
// chosen path as its text; a cancelled chooser leaves the text as it was.
#include <QLineEdit>

#include <functional>

class QFileDialog;

class CBrowsePathEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CBrowsePathEdit(QWidget* parent = nullptr);

    // filter in the "Name(*.ext)|*.EXT||" form of the file chooser.
    void SetFilter(const QString& filter);
    void BrowseForFolder();
    void BrowseForFile();

    // The filter as the Qt file dialog takes it: "Name(*.ext) (*.EXT)", one per line.
    static QString ToDialogFilter(const QString& filter);

    QString m_strFilter;
    // Runs the open-file chooser and gives its result; tests answer it
    // without a modal loop.
    std::function<int(QFileDialog&)> m_runFileDialog;
};
