// Settings of the library read from the terminal's "config.ini" (section "SYSTEM").
#pragma once
#include <string>

namespace formula {

// CalAll: when on, every buffer request takes a fresh pool buffer and nothing is kept between
// evaluations. Read once when the library loads; tests may set it.
__attribute__((visibility("default"))) bool CalAll();
__attribute__((visibility("default"))) void SetCalAll(bool on);

// Reads "CalAll" from section "SYSTEM" of <folder>/config.ini (default 0) and applies it.
// folder empty = the running program's folder. Returns the value read.
__attribute__((visibility("default"))) bool LoadSettings(const std::string& folder = {});

}  // namespace formula
