// Costs of the desktop services, each against a reference measured in the same run:
//  - GetMemInfo (read and parse /proc/meminfo) against the bare sysinfo(2) call;
//  - drawing a whole balloon against showing an image already drawn (what each 3 ms
//    animation tick does instead of drawing again).
#include <benchmark/benchmark.h>
#include <sys/sysinfo.h>

#include <QApplication>
#include <QPainter>
#include <chrono>

#include "BalloonPainter.h"
#include "PromptGeometry.h"
#include "desk/DeskCommon.h"

using namespace kx::desk;

namespace {

template <class F>
double NsPerCall(F&& f, int n) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
}

void BM_GetMemInfo(benchmark::State& state) {
  int total = 0, avail = 0;
  auto ours = [&] { benchmark::DoNotOptimize(GetMemInfo(&total, &avail)); };
  auto ref = [] {
    struct sysinfo si;
    benchmark::DoNotOptimize(sysinfo(&si));
  };
  double refNs = NsPerCall(ref, 2000), oursNs = NsPerCall(ours, 2000);
  for (auto _ : state) ours();
  state.counters["ref_sysinfo_ns"] = refNs;
  state.counters["ratio_vs_sysinfo"] = oursNs / refNs;
}
BENCHMARK(BM_GetMemInfo);

Layout SampleLayout() {
  LayoutInput in;
  in.at = {300, 200};
  in.max = {320, 200};
  in.title = {60, 16};
  in.text = {250, 32};
  in.remind = {64 + kRemindExtra, 16};
  in.pointerMode = 1;
  in.screen = {0, 0, 1920, 1040};
  return ComputeLayout(in);
}

void BM_RenderBalloon(benchmark::State& state) {
  Layout L = SampleLayout();
  BalloonContent c;
  c.style = static_cast<int>(state.range(0));
  c.title = QStringLiteral("委托提醒");
  c.text = QStringLiteral("您的委托 IF2403 买开 2 手已全部成交，成交价 3521.4。");
  c.remind = QStringLiteral("不再提醒");
  c.font.setPixelSize(12);
  QImage drawn = RenderBalloon(L, c);
  QImage target(drawn.size(), QImage::Format_ARGB32_Premultiplied);
  auto ours = [&] { benchmark::DoNotOptimize(RenderBalloon(L, c)); };
  auto ref = [&] {
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, drawn);
  };
  double refNs = NsPerCall(ref, 200), oursNs = NsPerCall(ours, 200);
  for (auto _ : state) ours();
  state.counters["ref_blit_ns"] = refNs;
  state.counters["ratio_vs_blit"] = oursNs / refNs;
  state.counters["frame_budget_share"] = oursNs / 3e6;  // of one 3 ms animation tick
}
BENCHMARK(BM_RenderBalloon)->Arg(1)->Arg(2)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
