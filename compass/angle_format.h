#pragma once

#include <QLocale>
#include <QString>

// Brings an angle into 0 ... 360 in place (360 itself stays 360).
void WrapDegrees(float &angle);
// The five-character readout of an angle: "045.3" for 45.3, truncated, locale separator.
QString FormatAngle(float value, const QLocale &locale = QLocale());
