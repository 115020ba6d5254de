// How the findings of a check are written: text from the host or the
// manifest made safe to show (showntext.h), which every finding uses, and (in
// checkreport.cpp) the monitoring plugin's output that Result gives, its
// status line, perfdata and long output.
#pragma once

#include "showntext.h"

namespace ManifestCheck::detail {

using ShownText::quoted;
using ShownText::shown;

} // namespace ManifestCheck::detail
