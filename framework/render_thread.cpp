// The render-thread mark (see render_thread.h).
#include "framework/render_thread.h"

namespace {
thread_local bool tRendering = false;
} // namespace

bool IsRenderThread() { return tRendering; }

void SetRenderThread(bool rendering) { tRendering = rendering; }
