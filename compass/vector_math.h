#pragma once

// Bearing of (x, y) in degrees from the +y axis towards the +x axis, 0 <= result < 360.
float VectorBearing(float x, float y);
// Length of (x, y), computed as exp(ln(x^2 + y^2) / 2); a zero vector has length 0.
float VectorLength(float x, float y);
