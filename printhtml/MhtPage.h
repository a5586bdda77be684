#pragma once
// The page of an MHT document for printing: the HTML part as text and every
// other part by the cid: and Content-Location names the page refers to it by.
#include <QByteArray>
#include <QHash>
#include <QString>

struct CMhtPage
{
    QString html;
    // Keyed by "cid:<id>" (id lower-cased) and by Content-Location.
    QHash<QString, QByteArray> parts;
};

// False (with reason) when bytes are no MIME document or hold no HTML part.
bool UnpackMhtPage(const QByteArray& bytes, CMhtPage& page, QString& reason);
