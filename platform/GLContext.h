// A double-buffered OpenGL context that draws into one view. The engine makes it (a window
// surface, or an offscreen pbuffer); the view only makes it current, flushes and lets go.
#pragma once

class VGGLContext {
 public:
  virtual ~VGGLContext() = default;

  // The following GL calls of this thread go to this context. False when it cannot be made
  // current (the draw then draws nothing).
  virtual bool makeCurrentContext() = 0;
  // Shows the finished back buffer.
  virtual void flushBuffer() = 0;
  // Afterwards no context is current on this thread.
  static void clearCurrentContext();
};
