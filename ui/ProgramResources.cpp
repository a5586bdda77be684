/*
 * A function-local static makes the registration run on the first call only.
 */
#include "ui/ProgramResources.h"

#include <QtGlobal>

void InitProgramResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}
