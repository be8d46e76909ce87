// The view's drawing: the GL context is made and configured at the first draw and kept for the
// life of the view; every frame is drawn from back to front: live nodes, condemned nodes,
// connections, packages.
#include <GL/gl.h>
#include <GL/glu.h>

#include "module/VeinGlowView.h"
#include "platform/GLContext.h"

void VeinGlowView::setupGL() {
  mGLContext = makeGLContext();
  if (mGLContext == nullptr) return;
  // A context that cannot be made current cannot be configured either; without it the next draw
  // tries again from the start instead of drawing with a context that was never set up.
  if (!mGLContext->makeCurrentContext()) {
    mGLContext.reset();
    return;
  }

  // Viewport and projection follow the size at the first draw only; the viewport counts the
  // surface's pixels, the projection view units.
  const double width = bounds().size.width;
  const double height = bounds().size.height;
  const double scale = backingScaleFactor();
  glViewport(0, 0, static_cast<GLsizei>(width * scale), static_cast<GLsizei>(height * scale));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0.0, width, 0.0, height);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POLYGON_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

  VGGLContext::clearCurrentContext();
}

void VeinGlowView::drawRect(const VGRect& rect) {
  (void)rect;  // every frame is drawn whole
  if (mGLContext == nullptr) setupGL();
  // Without a context nothing is drawn; the next draw asks for one again.
  if (mGLContext == nullptr) return;
  if (!mGLContext->makeCurrentContext()) return;

  glClear(GL_COLOR_BUFFER_BIT);

  // Every node of a list in one primitive: the colour is the list's, the size every node's.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  for (const std::shared_ptr<VeinGlowNode>& node : mNodes) node->drawGL();
  glEnd();

  glColor4f(0.5f, 0.0f, 0.0f, 1.0f);
  glBegin(GL_QUADS);
  for (const std::shared_ptr<VeinGlowNode>& node : mDestroyNodes) node->drawGL();
  glEnd();

  // What makeConnectionsPerformSelector would draw, in its order (lines blend over each other):
  // a connection of weight 1.0 is never drawn, so only the busy ones are looked at.
  std::vector<VeinGlowConnection*> lines = _busyVisitedConnections();
  std::erase_if(lines, [](const VeinGlowConnection* c) { return !c->isDrawn(); });
  _sortInVisitOrder(lines);
  for (const VeinGlowConnection* c : lines) c->drawGL();

  for (const std::shared_ptr<VeinGlowPackage>& package : mPackages) package->drawGL();

  mGLContext->flushBuffer();
  VGGLContext::clearCurrentContext();
}
