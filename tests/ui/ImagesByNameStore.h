#pragma once
// A store whose one Inbox mail has an HTML body that names its images by
// their file names, as older mail programs wrote them, with the images as
// the mail's attachments. For the preview tests and the screenshot program.
#include <QByteArray>
#include <QString>

struct CImagesByNameStore
{
    QByteArray welcome;  // the image the HTML names "welcome.png"
    QByteArray logo;     // the image it names "images/Logo.PNG"
};

// Writes the store to path; false when it cannot be written.
bool WriteImagesByNameStore(const QString& path, CImagesByNameStore* images = nullptr);
