#include "render/Scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

#include "simulation/VeinGlowNetwork.h"

void SetUpScene(double width, double height, double scale) {
  // Viewport and projection follow the size at the first draw only; the viewport counts the
  // surface's pixels, the projection view units.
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
}

void DrawScene(const VeinGlowNetwork& network, double scale) {
  glClear(GL_COLOR_BUFFER_BIT);

  // Every node of a list in one primitive: the colour is the list's, the size every node's.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  for (const std::shared_ptr<VeinGlowNode>& node : network.nodes()) node->drawGL();
  glEnd();

  glColor4f(0.5f, 0.0f, 0.0f, 1.0f);
  glBegin(GL_QUADS);
  for (const std::shared_ptr<VeinGlowNode>& node : network.destroyNodesList()) node->drawGL();
  glEnd();

  // What makeConnectionsPerformSelector would draw, in its order (lines blend over each other):
  // a connection of weight 1.0 is never drawn, so only the busy ones are looked at.
  std::vector<VeinGlowConnection*> lines = network.busyVisitedConnections();
  std::erase_if(lines, [](const VeinGlowConnection* c) { return !c->isDrawn(); });
  VeinGlowNetwork::sortInVisitOrder(lines);
  for (const VeinGlowConnection* c : lines) c->drawGL(scale);

  for (const std::shared_ptr<VeinGlowPackage>& package : network.packages()) package->drawGL(scale);
}
