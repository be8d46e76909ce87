#include "app/offscreen/OffscreenHost.h"

#include <utility>

namespace {

// What the view owns: a share of the offscreen context, which the host watches through a weak
// reference to read frames back.
class SharedOffscreenContext : public VGGLContext {
 public:
  explicit SharedOffscreenContext(std::shared_ptr<VGOffscreenGLContext> context) : mContext(std::move(context)) {}
  bool makeCurrentContext() override { return mContext->makeCurrentContext(); }
  void flushBuffer() override { mContext->flushBuffer(); }

 private:
  std::shared_ptr<VGOffscreenGLContext> mContext;
};

// Whole pixels, at least one; the upper bound lies beyond any pbuffer and keeps the conversion
// defined.
int PixelSize(double length) {
  if (!(length >= 1.0)) return 1;
  if (length > 16384.0) return 16384;
  return static_cast<int>(length);
}

}  // namespace

void VGOffscreenHost::viewNeedsDisplay(ScreenSaverView& view) {
  (void)view;
  ++mNeedsDisplayCount;
}

void VGOffscreenHost::viewAnimationTimeIntervalChanged(ScreenSaverView& view, double seconds) {
  (void)view;
  (void)seconds;
}

std::unique_ptr<VGGLContext> VGOffscreenHost::makeGLContext(ScreenSaverView& view) {
  ++mContextRequestCount;
  const VGSize size = view.bounds().size;
  const double scale = view.backingScaleFactor();
  std::shared_ptr<VGOffscreenGLContext> context =
      VGOffscreenGLContext::make(PixelSize(size.width * scale), PixelSize(size.height * scale));
  if (context == nullptr) return nullptr;
  std::erase_if(mContexts, [](const auto& entry) { return entry.second.expired(); });
  mContexts[&view] = context;
  return std::make_unique<SharedOffscreenContext>(std::move(context));
}

std::shared_ptr<VGOffscreenGLContext> VGOffscreenHost::contextFor(const ScreenSaverView& view) const {
  auto found = mContexts.find(&view);
  return found == mContexts.end() ? nullptr : found->second.lock();
}

bool VGOffscreenHost::readFrame(const ScreenSaverView& view, VGRGBAImage& image) {
  std::shared_ptr<VGOffscreenGLContext> context = contextFor(view);
  return context != nullptr && context->readFrame(image);
}
