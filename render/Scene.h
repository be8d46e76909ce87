// The OpenGL scene of a network. The drawing only reads the network.
#pragma once

class VeinGlowNetwork;

// Configures the current context for a view of `width` by `height` view units on a surface of
// `scale` pixels a unit: viewport, projection, smoothing, blending and the clear colour.
void SetUpScene(double width, double height, double scale);

// Draws one frame into the current context, set up for `scale` pixels a unit, back to front: live
// nodes, condemned nodes, connections, packages.
void DrawScene(const VeinGlowNetwork& network, double scale);
