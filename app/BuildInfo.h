#pragma once
#include <QString>

namespace klb {
// Build date as month abbreviation, day and year ("Aug 22 2017").
QString BuildDateText();
// Build time as hh:mm:ss.
QString BuildTimeText();
}  // namespace klb
