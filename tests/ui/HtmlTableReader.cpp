/*
 * Runs python3 on an inline script that parses every file's table rows and prints them as one JSON
 * array, then converts that array into rows of cell strings, one entry per input file. The script
 * needs each file to begin with a UTF-8 byte order mark and decodes the rest strictly. When any
 * file fails, the script exits before printing anything.
 */
#include "HtmlTableReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {

// The report is UTF-8 behind a byte order mark, decoded strictly.
constexpr char kScript[] = R"(
import json, sys
from html.parser import HTMLParser

class Table(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.rows.append([])
        elif tag in ('td', 'th'):
            self.cell = ''
    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data

out = []
for name in sys.argv[1:]:
    with open(name, 'rb') as f:
        data = f.read()
        if not data.startswith(b'\xef\xbb\xbf'):
            sys.exit(name + ': no UTF-8 byte order mark')
        parser = Table()
        parser.feed(data[3:].decode('utf-8', 'strict'))
        parser.close()
        out.append(parser.rows)
print(json.dumps(out))
)";

} // namespace

QList<HtmlRows> ReadHtmlTables(const QStringList& files)
{
    QProcess python;
    // The script is passed with -c, and the file names follow as its sys.argv[1:].
    python.start("/usr/bin/python3", QStringList{"-c", kScript} + files);
    // Waits up to 120 seconds; the exit status is not checked, so only the output decides the
    // result.
    python.waitForFinished(120000);
    // Empty or invalid output parses to a null document, whose array is empty; at(i) past its end
    // gives an undefined value whose toArray is empty, so every file then gets an empty list.
    const QJsonArray all = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QList<HtmlRows> result;
    // The loop counts the input files, not the parsed output, so the result always has
    // files.size() entries.
    for (qsizetype i = 0; i < files.size(); ++i) {
        HtmlRows rows;
        for (const QJsonValue& row : all.at(i).toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells << cell.toString();
            rows << cells;
        }
        result << rows;
    }
    return result;
}
