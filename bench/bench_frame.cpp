// One offscreen frame of a network after 2000 seeded ticks, drawn by Mesa's software renderer.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Figures.h"
#include "Networks.h"
#include "app/offscreen/OffscreenHost.h"
#include "module/VeinGlowView.h"

namespace bench {
namespace {

constexpr int kTicks = 2000;
// The seeding stops here, so the whole run stays well within ten minutes on a busy machine; the
// line says how many ticks were seeded. A quiet machine of a dozen processors seeds all 2000
// ticks of 1000 nodes in two to three minutes.
constexpr double kSeedingCapSeconds = 200.0;

// A connection is drawn when its line would be visible (the drawing's own threshold).
bool Drawn(const VeinGlowConnection& c) {
  const double w = (c.storedWeight() - 1.0) / 24.0;
  if (w >= 6.0 || std::isnan(w)) return true;
  return static_cast<double>(static_cast<float>(w)) >= 1.0 / 255.0;
}

void FrameAt(int numNodes) {
  StartedView view = MakeNetwork(numNodes, true, true, ProcessorCount(), 1);
  int64_t ticks = 0;
  const double seeding = TimeSeconds([&] {
    const auto start = std::chrono::steady_clock::now();
    RunTicks(*view, kTicks, [&](int64_t tick) {
      ticks = tick + 1;
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < kSeedingCapSeconds;
    });
  });

  VGOffscreenHost host;
  view->setHost(&host);
  view->drawRect(view->bounds());  // makes and sets up the context
  if (!view->hasGLContext()) {
    std::printf("frame_ms_%d: failed: no offscreen context (target: none)\n", numNodes);
    view->setHost(nullptr);
    return;
  }
  auto context = host.contextFor(*view);
  // glFlush leaves the software renderer's threads working: the frame ends when GL has drawn it.
  auto frame = [&] {
    view->drawRect(view->bounds());
    context->makeCurrentContext();
    glFinish();
    VGGLContext::clearCurrentContext();
  };
  std::vector<double> times;
  for (int k = 0; k < 7; ++k) times.push_back(TimeSeconds(frame));

  int64_t drawn = 0, total = 0;
  for (const auto& node : view->nodes()) {
    for (const auto& c : view->nodeConnectionDict().at(node)) {
      if (c->node1() != node.get()) continue;
      ++total;
      if (Drawn(*c)) ++drawn;
    }
  }
  char extra[160];
  std::snprintf(extra, sizeof extra, "(%.1f%% of %lld connections drawn; %lld of %d ticks seeded in %.0f s)",
                total > 0 ? 100.0 * drawn / total : 0.0, static_cast<long long>(total), static_cast<long long>(ticks),
                kTicks, seeding);
  PrintFigure("frame_ms_" + std::to_string(numNodes), Median(times) * 1000.0, "", extra, 1);
  view->setHost(nullptr);
}

}  // namespace

void FrameTime(benchmark::State& state) {
  for (auto _ : state) {
    FrameAt(100);
    FrameAt(1000);
  }
}

}  // namespace bench
