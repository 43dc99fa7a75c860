// The non-visual exports.
#include <string>

#include "HttpText.h"
#include "MachineInfo.h"
#include "desk/DeskCommon.h"
#include "platform/SysInfo.h"

using namespace kx::desk;

// Both outputs are zeroed before anything can fail, so any 0 return leaves zeros in whichever
// pointers were given; only a successful read writes the KB figures.
extern "C" DESK_EXPORT int GetMemInfo(int* total, int* available) {
  if (total) *total = 0;
  if (available) *available = 0;
  if (!total || !available) return 0;
  platform::PhysicalMemory pm;
  if (!platform::ReadPhysicalMemory(&pm)) return 0;
  MemFigures m = MemFiguresFromBytes(pm.totalBytes, pm.availableBytes);
  *total = m.totalKb;
  *available = m.availableKb;
  return 1;
}

// A null buffer or a size of zero or less returns 0 before any facts are gathered; otherwise
// WriteWholeText's result is returned.
extern "C" DESK_EXPORT int GetSysInfo(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  return WriteWholeText(MachineText(GatherMachineFacts()), buffer, size);
}

extern "C" DESK_EXPORT void HttpLoadUrl(const char* url, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  // The buffer first gets an empty text, and only a fetch reporting kOk writes over it, so any
  // other result leaves that empty text.
  CopyTextToBuffer({}, buffer, size);
  std::string text;
  if (FetchText(url, FetchOptions{}, &text) == FetchResult::kOk) CopyTextToBuffer(text, buffer, size);
}
