#pragma once
// The printing stand-in: renders an HTML or MHT document into a PDF job and
// has Ghostscript turn the job into the result the argument file names.
#include "export/GhostscriptPass.h"

#include <QString>
#include <QStringList>

// Renders document (HTML, or MHT with its images) into a PDF at jobPath.
// Nothing but the document's own parts is loaded: no files it names, nothing
// remote, no scripts.
bool RenderPdfJob(const QString& document, const QString& jobPath, QString& reason);

// Runs the program with the options, the job on standard input and TMPDIR in
// workFolder; never through a shell.
bool RunGhostscript(const CPdfArguments& arguments, const QString& jobPath, const QString& workFolder,
                    QString& reason);

// The whole stand-in for its command line (without the program name): 0 when
// the result file exists and is not empty; the reason goes to stderr.
int RunPrintHtml(const QStringList& arguments);

// The stand-in kept running for a save run (PrintHtmlServer.h): renders one
// job after another as its input names them and answers each on its output;
// Ghostscript is the caller's. Ends with 0 when the input ends.
int RunPrintServer();
