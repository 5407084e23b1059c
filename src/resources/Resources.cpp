#include "Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initHarkResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace hark {

void initResources()
{
    initHarkResources();
}

} // namespace hark
