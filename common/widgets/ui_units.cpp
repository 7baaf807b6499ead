/*
 * Converts twips to pixels and supplies the layouts' font, settling once per process which family
 * stands in for "MS Sans Serif". The first sansFont call measures the family the system resolves
 * that name to, lets chooseSansFamily compare the candidates with it and registers the result with
 * Qt; later calls only build the font. The font queries need a QGuiApplication, so sansFont must
 * not be called before one exists.
 */
#include "ui_units.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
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
    return static_cast<int>(std::lround(value * logicalDpi(widget) / 1440.0));
}

QRect twipsRect(int left, int top, int width, int height, const QWidget *widget) {
    return QRect(twips(left, widget), twips(top, widget), twips(width, widget),
                 twips(height, widget));
}

qreal averageCharWidth(const QString &family) {
    QFont font(family);
    font.setPointSizeF(kDefaultPointSize);
    QString alphabet;
    for (char c = 'a'; c <= 'z'; ++c)
        alphabet += QString(QLatin1Char(c)) + QChar(QLatin1Char(c)).toUpper();
    // The text is aAbB to zZ, 52 letters, so the whole advance is divided by 52.
    return QFontMetricsF(font).horizontalAdvance(alphabet) / alphabet.size();
}

QString chooseSansFamily(const QStringList &candidates, const QString &fallback) {
    const QStringList installed = QFontDatabase::families();
    QString chosen = fallback;
    qreal narrowest = averageCharWidth(fallback);
    for (const QString &family : candidates) {
        if (!installed.contains(family))
            continue; // an alias would only measure its fallback again
        const qreal width = averageCharWidth(family);
        // Strictly narrower, so equals keep the earlier choice: a fallback of 6.0 and two
        // candidates of 5.5 give the first candidate.
        if (width < narrowest) {
            chosen = family;
            narrowest = width;
        }
    }
    return chosen;
}

namespace {

void installSansSubstitute() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // What the system would show for "MS Sans Serif" today; kept unless a candidate is
    // narrower.
    QFont requested(QStringLiteral("MS Sans Serif"));
    requested.setStyleHint(QFont::SansSerif);
    // QFontInfo tells the family really matched, where the QFont would only repeat the requested
    // name. It has to be asked before the substitution below, which would change the answer.
    const QString current = QFontInfo(requested).family();
    const QString chosen = chooseSansFamily(kSansCandidates, current);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), chosen);
}

} // namespace

QFont sansFont(qreal pointSize, bool bold) {
    installSansSubstitute();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize > 0 ? pointSize : kDefaultPointSize);
    font.setBold(bold);
    return font;
}

} // namespace ui
