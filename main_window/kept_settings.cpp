/*
 * Carries the operator's settings from one run to the next through a settings file divided into
 * named sections. Each section has three functions: save gathers a map from the live program,
 * check returns a reason for refusing a map or an empty text, and restore puts the values back.
 * The constructor registers the sections, so load and save find them ready. Steering values are
 * held in this object as well, because the windows that show them may not exist yet when the file
 * is read.
 */
#include "kept_settings.h"

#include "calibration_link.h"
#include "calibration_window.h"
#include "form1.h"
#include "form_compass.h"
#include "steering_link.h"
#include "steering_window.h"
#include "window_arranger.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRect>
#include <QRegularExpression>
#include <QToolButton>
#include <cstdio>

namespace {

// A text no box of ours would have held.
QString tooLong(const QVariantMap &map, const QString &key, int most) {
    // A missing key passes, and so does a text of exactly the limit: with 16 for the port, 16
    // characters are accepted and 17 refused.
    if (map.contains(key) && map.value(key).toString().size() > most)
        return QStringLiteral("%1 is longer than %2 characters").arg(key).arg(most);
    return QString();
}

// A missing key passes, and both ends of the range are allowed. With a low end of 1, "1" is
// accepted, "0" is refused by the range, and "12.5" or an empty text is refused because toInt
// fails.
QString notWhole(const QVariantMap &map, const QString &key, int low, int high) {
    if (!map.contains(key))
        return QString();
    bool ok = false;
    const int value = map.value(key).toString().toInt(&ok);
    if (!ok || value < low || value > high)
        return QStringLiteral("%1 is \"%2\", not a whole number from %3 to %4")
            .arg(key, map.value(key).toString())
            .arg(low)
            .arg(high);
    return QString();
}

} // namespace

KeptSettings::KeptSettings(Form1 &form, const QString &path, QObject *parent)
    : QObject(parent), form_(form), file_(path) {
    remember_ = new QAction(tr("Remember settings"), this);
    remember_->setObjectName(QStringLiteral("ActionRememberSettings"));
    remember_->setCheckable(true);
    remember_->setChecked(false);
    remember_->setToolTip(tr("Start the next time with this run's port, speeds, \"Rate\" and "
                             "offsets; unticked, the program starts with its own start values"));
    // The menu has to be built before this object is. Without it the action still holds the
    // choice, but it is placed in no menu.
    if (QToolButton *menu = form_.deskMenu(); menu && menu->menu())
        menu->menu()->addAction(remember_);
    addDescribed();
    addWindows();
    addSteering();
    addCalibration();
    addBroker();
}

void KeptSettings::addBroker() {
    SettingsFile::Section section;
    section.name = QStringLiteral("broker");
    section.save = [this] {
        QVariantMap map;
        // An empty name is left out of the map, since check refuses a name that is present but
        // empty.
        if (!brokerName_.isEmpty())
            map.insert(QStringLiteral("name"), brokerName_);
        return map;
    };
    section.check = [](const QVariantMap &map) {
        const QString name = map.value(QStringLiteral("name")).toString();
        // Refuses an empty name, one over 128 characters, and any holding a slash, plus, hash or
        // white space: "robot-7" passes, "lab/robot" and "my robot" do not. An absent key is
        // accepted.
        if (map.contains(QStringLiteral("name")) &&
            (name.isEmpty() || name.size() > 128 ||
             name.contains(QRegularExpression(QStringLiteral("[/+#\\s]")))))
            return QStringLiteral("name is \"%1\", not one word without /, + or #").arg(name);
        return QString();
    };
    section.restore = [this](const QVariantMap &map) {
        // An absent key gives an empty text, which clears the name.
        brokerName_ = map.value(QStringLiteral("name")).toString();
    };
    file_.addSection(std::move(section));
}

void KeptSettings::addDescribed() {
    SettingsFile::Section section;
    section.name = QStringLiteral("start");
    section.save = [this] {
        QVariantMap map;
        map.insert(QStringLiteral("remember"), remember_->isChecked());
        // Unticked, the section holds the "remember" entry alone, so no port, speed, rate or
        // offset is handed over for the next start.
        if (!remember_->isChecked())
            return map;
        const RobotSession::Speeds speeds = form_.session().speeds();
        map.insert(QStringLiteral("port"), form_.session().portText());
        map.insert(QStringLiteral("move"), static_cast<int>(speeds.move));
        // The turn speed is a float and the cast drops its fraction, 12.5 becoming 12, because
        // check accepts whole numbers only.
        map.insert(QStringLiteral("turn"), static_cast<int>(speeds.turn));
        map.insert(QStringLiteral("rate"), form_.run().rateText());
        const CompassOffsets &offsets = form_.run().offsets();
        map.insert(QStringLiteral("dx"), offsets.text(CompassOffsets::Axis::X));
        map.insert(QStringLiteral("dy"), offsets.text(CompassOffsets::Axis::Y));
        return map;
    };
    section.check = [](const QVariantMap &map) {
        // Compared as text, so that a stored bool and the word read back from a file are judged
        // alike.
        const QString remember = map.value(QStringLiteral("remember")).toString();
        if (map.contains(QStringLiteral("remember")) && remember != QLatin1String("true") &&
            remember != QLatin1String("false"))
            return QStringLiteral("remember is \"%1\", not true or false").arg(remember);
        // All six checks run before the loop starts, and the first reason in this order is the one
        // returned: a bad "move" is reported ahead of a port that is too long.
        for (const QString &absurd :
             {notWhole(map, QStringLiteral("move"), 1, RobotSession::kMaxMoveSpeed),
              notWhole(map, QStringLiteral("turn"), 1, RobotSession::kMaxTurnSpeed),
              tooLong(map, QStringLiteral("port"), 16), tooLong(map, QStringLiteral("rate"), 32),
              tooLong(map, QStringLiteral("dx"), 64), tooLong(map, QStringLiteral("dy"), 64)}) {
            if (!absurd.isEmpty())
                return absurd;
        }
        return QString();
    };
    section.restore = [this](const QVariantMap &map) {
        // An absent entry reads as false, so an empty section leaves the start values alone.
        const bool remember = map.value(QStringLiteral("remember")).toBool();
        remember_->setChecked(remember);
        if (!remember)
            return; // the program's own start values
        const auto has = [&](const char *key) { return map.contains(QLatin1String(key)); };
        if (has("port"))
            form_.Module1Port->setText(map.value(QStringLiteral("port")).toString());
        // Begins with the session's present speeds because setSpeeds takes both. If only "turn" is
        // stored, as 40, the move speed is passed back unchanged and the turn speed becomes 40.
        RobotSession::Speeds speeds = form_.session().speeds();
        if (has("move"))
            speeds.move = map.value(QStringLiteral("move")).toInt();
        if (has("turn"))
            speeds.turn = static_cast<float>(map.value(QStringLiteral("turn")).toInt());
        form_.session().setSpeeds(speeds.move, speeds.turn);
        if (has("rate"))
            form_.TextRate->setText(map.value(QStringLiteral("rate")).toString());
        if (has("dx") || has("dy")) {
            // As typed: the scan reads them from the next scan on.
            CompassOffsets &offsets = form_.run().offsets();
            // write takes both axes together, so an axis missing from the map is given its present
            // text again.
            offsets.write(has("dx") ? map.value(QStringLiteral("dx")).toString()
                                    : offsets.text(CompassOffsets::Axis::X),
                          has("dy") ? map.value(QStringLiteral("dy")).toString()
                                    : offsets.text(CompassOffsets::Axis::Y));
        }
    };
    file_.addSection(std::move(section));
}

void KeptSettings::addWindows() {
    SettingsFile::Section section;
    section.name = QStringLiteral("windows");
    section.save = [this] {
        QVariantMap map;
        for (const auto &[name, rect] : form_.windows().placesToKeep())
            map.insert(name, rect);
        return map;
    };
    section.check = [](const QVariantMap &map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A value that is no rectangle converts to an empty one, zero wide, and fails the size
            // test below.
            const QRect rect = it.value().toRect();
            // The limits themselves are allowed: 50 by 50 passes, 49 by 50 does not. Positions may
            // be negative, as they are on a screen left of or above the primary one.
            const bool sane = rect.width() >= 50 && rect.height() >= 50 && rect.width() <= 20000 &&
                              rect.height() <= 20000 && std::abs(rect.x()) <= 100000 &&
                              std::abs(rect.y()) <= 100000;
            if (!sane)
                return QStringLiteral("the place of %1 is \"%2\", not a window's")
                    .arg(it.key(), it.value().toString());
        }
        return QString();
    };
    section.restore = [this](const QVariantMap &map) {
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            form_.windows().rememberPlace(it.key(), it.value().toRect());
    };
    file_.addSection(std::move(section));
}

void KeptSettings::addSteering() {
    SettingsFile::Section section;
    section.name = QStringLiteral("steering");
    section.save = [this] {
        // Starts from the values read at load, so they survive a run in which the steering window
        // was never made. If the window exists, its boxes overwrite them.
        QVariantMap map = steering_;
        if (const SteeringWindow *w = form_.steering().window()) {
            map.insert(QStringLiteral("declination"), w->TextDeclination->text());
            map.insert(QStringLiteral("side"), w->TextSide->text());
            // Index 0 stands for right and any other for left; the windowCreated handler below
            // must keep the same pairing.
            map.insert(QStringLiteral("corners"), w->ComboCorners->currentIndex() == 0
                                                      ? QStringLiteral("right")
                                                      : QStringLiteral("left"));
        }
        // The box in the calibration window counts first, even when it is empty. While there is no
        // such box, the loaded value is written back if there is one.
        if (const QLineEdit *speed = form_.steering().calibrateSpeed())
            map.insert(QStringLiteral("turn-speed"), speed->text());
        else if (!turnSpeed_.isEmpty())
            map.insert(QStringLiteral("turn-speed"), turnSpeed_);
        return map;
    };
    section.check = [](const QVariantMap &map) {
        const QString corners = map.value(QStringLiteral("corners")).toString();
        if (map.contains(QStringLiteral("corners")) && corners != QLatin1String("right") &&
            corners != QLatin1String("left"))
            return QStringLiteral("corners is \"%1\", not right or left").arg(corners);
        // Only the lengths are tested, as these texts go back into the boxes just as they were
        // typed.
        for (const QString &absurd : {tooLong(map, QStringLiteral("declination"), 32),
                                      tooLong(map, QStringLiteral("side"), 32),
                                      tooLong(map, QStringLiteral("turn-speed"), 16)}) {
            if (!absurd.isEmpty())
                return absurd;
        }
        return QString();
    };
    section.restore = [this](const QVariantMap &map) {
        steering_ = map;
        // Kept apart in turnSpeed_, since it belongs to a box in another window. Left in
        // steering_, it would be a second copy that save starts from.
        steering_.remove(QStringLiteral("turn-speed"));
        turnSpeed_ = map.value(QStringLiteral("turn-speed")).toString();
    };
    file_.addSection(std::move(section));
    // The windows are made when first opened: they get the values then.
    connect(&form_.steering(), &SteeringLink::windowCreated, this, [this](QWidget *) {
        // The signal's plain QWidget is ignored in favour of the typed window, which the link must
        // already hold when it emits; otherwise nothing is filled in.
        SteeringWindow *w = form_.steering().window();
        if (!w)
            return;
        // Each key is tested by itself, so a value missing from the file leaves the window's own
        // start value in place.
        if (steering_.contains(QStringLiteral("declination")))
            w->TextDeclination->setText(steering_.value(QStringLiteral("declination")).toString());
        if (steering_.contains(QStringLiteral("side")))
            w->TextSide->setText(steering_.value(QStringLiteral("side")).toString());
        if (steering_.contains(QStringLiteral("corners")))
            w->ComboCorners->setCurrentIndex(
                steering_.value(QStringLiteral("corners")).toString() == QLatin1String("left") ? 1
                                                                                               : 0);
    });
    // Qt calls a signal's slots in the order they were connected, so this connection has to come
    // after the one that adds the row. Made earlier, it would find calibrateSpeed() null and the
    // stored speed would not be shown.
    connect(&form_.calibrationWindow(), &CalibrationLink::windowCreated, this, [this] {
        // After the steering's own row was added to the window.
        if (QLineEdit *speed = form_.steering().calibrateSpeed(); speed && !turnSpeed_.isEmpty())
            speed->setText(turnSpeed_);
    });
}

void KeptSettings::addCalibration() {
    SettingsFile::Section section;
    section.name = QStringLiteral("calibration");
    section.save = [this] {
        QVariantMap map;
        // Only the path is kept, never the calibration itself; with no file used so far the key is
        // left out, and restore then sets an empty path.
        if (!form_.calibration().lastFile().isEmpty())
            map.insert(QStringLiteral("file"), form_.calibration().lastFile());
        return map;
    };
    section.check = [](const QVariantMap &map) {
        return tooLong(map, QStringLiteral("file"), 4096);
    };
    section.restore = [this](const QVariantMap &map) {
        // Where "Save..." and "Load..." start: the file is read only when the operator loads it.
        form_.calibration().setLastFile(map.value(QStringLiteral("file")).toString());
    };
    file_.addSection(std::move(section));
}

// Has to run before the steering and calibration windows are made, because their stored values are
// filled in only at windowCreated. A reason goes to stderr and back to the caller; an empty text
// means there was nothing to report.
QString KeptSettings::load() {
    QString why;
    file_.load(&why);
    if (!why.isEmpty())
        std::fprintf(stderr, "robot-compass: %s\n", qPrintable(why));
    return why;
}

// Reads the session, the boxes and the window places as they are now, so it must be called while
// the form still exists. Unlike load, it decides by the returned bool whether to print, and the
// caller gets the text either way.
QString KeptSettings::save() {
    QString why;
    if (!file_.save(&why))
        std::fprintf(stderr, "robot-compass: %s\n", qPrintable(why));
    return why;
}
