#pragma once
// Documents for the PDF tests: MHT files made by the conversion engine's own
// MHT writer from mails, and the independent PDF readers' answers.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The Unicode text the synthetic mail carries in its subject and body.
extern const QString kUnicodeSample;
inline const QString kSyntheticSender = QStringLiteral("joerg.sender@example.org");

// A mail with kUnicodeSample and tag in subject and body and an inline PNG
// (blue with a yellow square), extraHtml after the image.
QByteArray SyntheticMailMht(const QString& tag, const QString& extraHtml = QString());
// A plain mail: text only, no images.
QByteArray PlainMailMht(const QString& tag);
// A mail whose subject and plain body are the text.
QByteArray TextMailMht(const QString& text);
// The mail of the sample store with an attachment and an inline image,
// exported by the independent store reader; its RTF body's encapsulated HTML
// (which holds all of its text) becomes the page.
QByteArray FixtureInlineImageMht(QString& reason);

// Runs a reader and returns what it wrote to stdout; ok false when it failed.
QByteArray RunReader(const QString& program, const QStringList& arguments, bool* ok = nullptr);
