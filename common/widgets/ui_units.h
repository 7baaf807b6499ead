#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QWidget>

// Window layouts are given in twips (1/1440 inch) and in "MS Sans Serif", as the robot's
// operators know them from the original desktop; these map them onto the screen here.
namespace ui {

// Twips to pixels at the logical DPI of the widget's screen (15 twips a pixel at 96 DPI).
int twips(int value, const QWidget *widget = nullptr);
QRect twipsRect(int left, int top, int width, int height, const QWidget *widget = nullptr);

// Places a control at a rectangle given in twips, converted at the window's screen.
inline void placeTwips(QWidget *control, int left, int top, int width, int height,
                       const QWidget *window) {
    control->setGeometry(twipsRect(left, top, width, height, window));
}

// Writes a text into a box and shows its start: setText leaves the cursor at the end, and a
// box narrower than its text would show only the end (a number without its sign and
// leading digits).
// A button at the status line's right-hand end that opens a window: named, captioned for a
// screen reader, with its tooltip, and never taking the focus, so that the drive keys stay
// with the window they were typed in.
inline QPushButton *windowButton(const QString &caption, const QString &name,
                                 const QString &toolTip, QWidget *parent) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

inline void showText(QLineEdit *box, const QString &text) {
    box->setText(text);
    box->setCursorPosition(0);
}

// Colours a label's text by its palette, not a style sheet: a style sheet would also take
// the label off its window's font.
inline void setTextColour(QWidget *label, const QColor &colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The size "MS Sans Serif" comes in when no size is given; the layouts' control sizes were
// made for it, and the desktop's own default font size would clip their texts.
constexpr qreal kDefaultPointSize = 8.25;

// Families whose widths fit the layouts' twips boxes, best first: metric-compatible with
// Arial (Debian's fonts-liberation2), which is narrower than the desktop's usual sans-serif.
inline const QStringList kSansCandidates = {QStringLiteral("Liberation Sans"),
                                            QStringLiteral("Arimo")};

// The mean advance of the letters a-z and A-Z at the default size, in pixels.
qreal averageCharWidth(const QString &family);

// The substitute for "MS Sans Serif" by its widths: the narrowest installed candidate, if it
// is narrower than the fallback (what the system shows for it today); else the fallback.
QString chooseSansFamily(const QStringList &candidates, const QString &fallback);

// "MS Sans Serif", drawn in the family chooseSansFamily picked (installed as Qt's
// substitute for it on first use), with a sans-serif fallback.
QFont sansFont(qreal pointSize = kDefaultPointSize, bool bold = false);

} // namespace ui
