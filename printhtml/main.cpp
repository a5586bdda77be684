// The printing stand-in the PDF output starts for each item.
#include "printhtml/PrintJob.h"

#include <QGuiApplication>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunPrintHtml(arguments);
}
