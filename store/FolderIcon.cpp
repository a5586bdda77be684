/*
 * Picks a folder view image by looking for known class fragments anywhere in the upper-cased
 * container class.
 */
#include "store/FolderIcon.h"

#include "platform/StringHelpers.h"

namespace {

struct ClassImage
{
    const char* fragment;
    int image;
};

// Matched as substrings, so sub-classes such as IPF.Contact.MOC.QuickContacts
// share their base class's image.
constexpr ClassImage kClassImages[] = {
    {"IPF.NOTE", kFolderImageMail},        {"IPF.TASK", kFolderImageTasks},
    {"IPF.CONTACT", kFolderImageContacts}, {"IPF.APPOINT", kFolderImageCalendar},
    {"IPF.STICKY", kFolderImageNotes},     {"IPF.JOURNA", kFolderImageJournal},
};

} // namespace

int FolderIconFromContainerClass(const QString& containerClass)
{
    const QString upper = UpperAscii(containerClass);
    // Table order decides; "IPF.Appointment" upper-cased contains "IPF.APPOINT" and so shows as
    // calendar.
    for (const ClassImage& entry : kClassImages)
        if (upper.contains(QLatin1String(entry.fragment)))
            return entry.image;
    return kFolderImageMail;
}
