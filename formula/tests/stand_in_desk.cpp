// A stand-in for the desktop library's GetMemInfo, built as libDeskCommon.so in its own folder so
// that tests can make the memory figures whatever they need.
#include <atomic>

namespace {
std::atomic<int> g_total{1000}, g_available{500}, g_result{1};
}

extern "C" __attribute__((visibility("default"))) int GetMemInfo(int* total, int* available) {
  *total = g_total.load();
  *available = g_available.load();
  return g_result.load();
}

extern "C" __attribute__((visibility("default"))) void StandInSetMemInfo(int total, int available, int result) {
  g_total = total;
  g_available = available;
  g_result = result;
}
