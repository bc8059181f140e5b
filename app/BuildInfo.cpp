#include "BuildInfo.h"

namespace klb {

QString BuildDateText()
{
    // __DATE__ pads a one-digit day with a blank ("Aug  2 2017"); show it
    // the usual way ("Aug 2 2017").
    return QString::fromLatin1(__DATE__).simplified();
}

QString BuildTimeText() { return QString::fromLatin1(__TIME__); }

}  // namespace klb
