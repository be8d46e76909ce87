#include "render/Scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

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

void RecordScene(const VeinGlowNetwork& network, double scale, VGSceneFrame& frame) {
  frame.liveNodes.clear();
  for (const std::shared_ptr<VeinGlowNode>& node : network.nodes()) frame.liveNodes.push_back(node->sceneSquare());
  frame.condemnedNodes.clear();
  for (const std::shared_ptr<VeinGlowNode>& node : network.destroyNodesList()) {
    frame.condemnedNodes.push_back(node->sceneSquare());
  }

  // What makeConnectionsPerformSelector would draw, in its order (lines blend over each other):
  // a connection of weight 1.0 is never drawn, so only the busy ones are looked at.
  std::vector<VeinGlowConnection*> lines = network.busyVisitedConnections();
  std::erase_if(lines, [](const VeinGlowConnection* c) { return !c->isDrawn(); });
  VeinGlowNetwork::sortInVisitOrder(lines);
  frame.lines.clear();
  VGSceneLine line;
  for (const VeinGlowConnection* c : lines) {
    if (c->sceneLine(scale, line)) frame.lines.push_back(line);
  }

  frame.markers.clear();
  VGSceneMarker marker;
  for (const std::shared_ptr<VeinGlowPackage>& package : network.packages()) {
    if (package->sceneMarker(scale, marker)) frame.markers.push_back(marker);
  }
}

namespace {

// The corners in the order the square has always been sent: up the left side, down the right.
void SendSquare(const VGSceneSquare& s) {
  glVertex2f(s.xL, s.yL);
  glVertex2f(s.xL, s.yH);
  glVertex2f(s.xH, s.yH);
  glVertex2f(s.xH, s.yL);
}

void SendMarker(const VGSceneMarker& m) {
  if (m.triangle) {
    glVertex2f(m.square.xL, m.square.yL);
    glVertex2f(m.apexX, m.square.yH);
    glVertex2f(m.square.xH, m.square.yL);
  } else {
    SendSquare(m.square);
  }
}

}  // namespace

// Every call here, down to the repeated colour of a package's outline, is the one the frame has
// always been drawn with, in the same order. The software renderer's pixels depend on more than
// the primitives and their order: it draws a tile whose primitives are all axis-aligned
// rectangles by a path of its own that rounds colours a step apart, and it splits a frame where
// its memory for the state changes runs out, a few times a frame at a thousand nodes, each
// package switching between a polygon and a line twice. Batching the packages' fills and outlines,
// or merging runs of lines, moves those splits and changes pixels here and there.
void DrawSceneFrame(const VGSceneFrame& frame) {
  glClear(GL_COLOR_BUFFER_BIT);

  // Every node of a list in one primitive: the colour is the list's, the size every node's.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  for (const VGSceneSquare& node : frame.liveNodes) SendSquare(node);
  glEnd();

  glColor4f(0.5f, 0.0f, 0.0f, 1.0f);
  glBegin(GL_QUADS);
  for (const VGSceneSquare& node : frame.condemnedNodes) SendSquare(node);
  glEnd();

  for (const VGSceneLine& line : frame.lines) {
    glLineWidth(line.width);
    glColor4f(line.red, line.green, line.blue, line.alpha);
    glBegin(GL_LINES);
    glVertex2f(line.x1, line.y1);
    glVertex2f(line.x2, line.y2);
    glEnd();
  }

  for (const VGSceneMarker& marker : frame.markers) {
    glLineWidth(marker.outlineWidth);
    glColor4f(marker.red, marker.green, marker.blue, 1.0f);
    glBegin(marker.triangle ? GL_TRIANGLES : GL_QUADS);
    SendMarker(marker);
    glEnd();
    // The outline in the same colour and opacity as the fill.
    glColor4f(marker.red, marker.green, marker.blue, 1.0f);
    glBegin(GL_LINE_LOOP);
    SendMarker(marker);
    glEnd();
  }
}
