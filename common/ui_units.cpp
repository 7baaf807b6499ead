/*
 * Turns layout lengths into pixels at a screen's logical DPI and builds the layouts' font. Without
 * a widget the primary screen sets the scale, and with no screen at all 96 DPI does.
 */
#include "ui_units.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace ui {

namespace {

qreal logicalDpi(const QWidget *widget) {
    const QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

} // namespace

int twips(int value, const QWidget *widget) {
    // Rounded to the nearest pixel: 100 twips at 96 DPI are 6.67, so 7.
    return static_cast<int>(std::lround(value * logicalDpi(widget) / 1440.0));
}

QRect twipsRect(int left, int top, int width, int height, const QWidget *widget) {
    return QRect(twips(left, widget), twips(top, widget), twips(width, widget),
                 twips(height, widget));
}

QFont sansFont(qreal pointSize, bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize > 0 ? pointSize : kDefaultPointSize);
    font.setBold(bold);
    return font;
}

} // namespace ui
