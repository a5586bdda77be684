// The printing stand-in: one item a start, or a save run's items one after
// another.
#include "export/PrintHtmlServer.h"
#include "platform/FullDisk.h"
#include "printhtml/PrintJob.h"

#include <QGuiApplication>

int main(int argc, char* argv[])
{
    IgnoreFileSizeSignal();
    QGuiApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments == QStringList{kPrintServeMarker})
        return RunPrintServer();
    return RunPrintHtml(arguments);
}
