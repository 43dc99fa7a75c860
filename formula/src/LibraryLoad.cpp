// What the library does when it is loaded: read its settings from the terminal's "config.ini".
#include "formula/FormulaSettings.h"

namespace {

struct LoadSettingsOnLoad {
  LoadSettingsOnLoad() { formula::LoadSettings(); }
};
const LoadSettingsOnLoad g_loadSettings;

}  // namespace
