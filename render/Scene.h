// The OpenGL scene of a network. The drawing only reads the network: a frame is first copied
// from it, as GL will be sent it, and then drawn from the copy, so that the network can go on
// changing while its frame is being drawn.
#pragma once

#include <vector>

class VeinGlowNetwork;

// An axis-aligned square in view units, in single precision as GL is sent it.
struct VGSceneSquare {
  float xL, xH, yL, yH;
};

// A connection's line: its width in pixels, its colour and opacity, its ends in view units.
struct VGSceneLine {
  float width;
  float red, green, blue, alpha;
  float x1, y1, x2, y2;
};

// A package's marker: a square, or for the package of death a triangle over the square's bottom
// side pointing up to apexX, filled and outlined in one opaque colour; the outline's width in pixels.
struct VGSceneMarker {
  VGSceneSquare square;
  float apexX;
  bool triangle;
  float red, green, blue;
  float outlineWidth;
};

// What one frame draws, back to front: live nodes, condemned nodes, connections, packages.
struct VGSceneFrame {
  std::vector<VGSceneSquare> liveNodes;
  std::vector<VGSceneSquare> condemnedNodes;
  std::vector<VGSceneLine> lines;
  std::vector<VGSceneMarker> markers;
};

// Configures the current context for a view of `width` by `height` view units on a surface of
// `scale` pixels a unit: viewport, projection, smoothing, blending and the clear colour.
void SetUpScene(double width, double height, double scale);

// Copies into `frame` (whatever it held before is dropped) what the network shows on a surface of
// `scale` pixels a unit.
void RecordScene(const VeinGlowNetwork& network, double scale, VGSceneFrame& frame);

// Draws a copied frame into the current context, set up for the scale it was copied at.
void DrawSceneFrame(const VGSceneFrame& frame);
