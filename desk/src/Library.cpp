// The shared library's own translation unit; every export lives in desk_core, taken whole.
#include "desk/DeskCommon.h"
