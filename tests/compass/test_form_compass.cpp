/*
 * Drives the compass window against a fake host through its controls, keys and mouse events, and
 * checks what comes out in the text boxes, the picture, the store, the offsets and the saved
 * files. The host owns the store and the offsets, so a case changes them from outside, calls
 * DrawCompass and reads back what the window shows. Expected pictures come from a separate
 * CompassPlot drawn from the same store, which tests that the window hands on the right size,
 * scale and raw switch rather than how the drawing looks. The default locale belongs to the whole
 * process, so it is set anew around every case, and a case that needs another one sets it before
 * it builds the form.
 */
#include "compass_plot.h"
#include "compass_surface.h"
#include "event_wait.h"
#include "fake_compass_host.h"
#include "form_compass.h"
#include "number_text.h"
#include "paint_counter.h"
#include "reading_store.h"
#include "ui_units.h"
#include "whole_text_tip.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {

// A shown compass window with a 500 x 500 client, where user coordinates map onto halves of
// pixels exactly.
struct Shown {
    // The host must stay declared before the form: the form is built from the host's store and
    // offsets, and members are destroyed in reverse order, so the form goes first.
    FakeCompassHost host;
    FormCompass form{host.store, host.offsets, host};

    // Returns false if the window is not exposed in time or does not take the 500 x 500 size.
    // Callers have to QVERIFY the result, because the pixel positions in the cases hold for that
    // size only.
    bool show() {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
        form.resize(500, 500);
        return form.size() == QSize(500, 500) && form.picture().size() == QSize(500, 500);
    }
    // Sends the press straight to the surface, so no hit testing takes place and a control lying
    // above that point cannot catch it. The position goes through the plot's own mapping and so
    // fits the current size: at 500 x 500, user (38, -19) is pixel (269, 240.5).
    void pressAt(QPointF user, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF local = form.surface->plot().toPixel(user);
        QMouseEvent press(QEvent::MouseButtonPress, local, form.surface->mapToGlobal(local), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(form.surface, &press);
    }
};

// Counts by limits instead of one exact colour, so pixels blended when the picture is scaled or
// the edges of a line still count. For example (60, 60, 220) counts, while white does not, its red
// being far above 80.
int bluePixelsIn(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80;
        }
    }
    return count;
}

} // namespace

// Qt Test runs the private slots as cases. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row; the names and types in QFETCH must match the
// addColumn calls there.
class TestFormCompass : public QObject {
    Q_OBJECT
private slots:
    // Runs before every row, not just once per slot.
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void window();
    void readouts_data();
    void readouts();
    void pictureFollowsShowRawAndScale();
    void resizeRedraws();
    void hugeWindowKeepsPictureAtScreenSize();
    void redrawsShowAtMostOnceAFrame();

    void closeRefusedUntilAllowed();
    void showRawTogglesHeadingReadout();
    void resetClearsHistoryWithoutRedraw();
    void pressMovesOffsets_data();
    void pressMovesOffsets();
    void pressReachesSurfaceOnlyOffControls();
    void writtenBoxesShowTheirStart();
    void offsetBoxesShowAndTakeTheOffsets();
    void doubleClickMovesOffsetsOnce();
    void calibrationButtonAndKey_data();
    void calibrationButtonAndKey();
    void savePictureButtonAndKey_data();
    void savePictureButtonAndKey();
    void savedPictureIsTheShownPicture();
    void offsetThatIsNoNumberIsMarked_data();
    void offsetThatIsNoNumberIsMarked();
    void savePictureOpensAtHomeAndTellsThePath();
    void readoutsGoBelowThePictureNeverOverIt();
    void cutNumberIsWholeInItsTooltip_data();
    void cutNumberIsWholeInItsTooltip();
};

// Starts each row from the C locale, whatever the machine is set to, since the expected texts use
// a decimal point unless the row says otherwise.
void TestFormCompass::init() {
    QLocale::setDefault(QLocale::c());
}

// A failed check returns from the case at once, so a case cannot be relied on to put the locale
// back itself. This runs after a failure too.
void TestFormCompass::cleanup() {
    QLocale::setDefault(QLocale::c());
}

// One row per control, with its start text and its place in twips. Rows leave out the last two
// arguments when the control is visible and not bold, so a bold one has to state its visibility as
// well.
void TestFormCompass::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("bold");
    auto row = [](const char *name, const char *text, QRect twips, bool shown = true,
                  bool bold = false) {
        QTest::newRow(name) << name << text << twips << shown << bold;
    };
    row("CommandRescale", "Reset", {5040, 120, 615, 255});
    row("Label9", "Offset", {0, 120, 855, 255});
    row("TextAtx", "0", {0, 360, 735, 285});
    row("Label5", "+dx", {840, 360, 375, 255});
    row("TextAty", "0", {0, 600, 735, 285});
    row("Label6", "+dy", {840, 600, 375, 255});
    row("Label8", "Vector pos", {0, 4680, 855, 255});
    row("TextXval", "", {0, 4920, 735, 285});
    row("Label99", "x", {840, 4920, 135, 255});
    row("TextYval", "", {0, 5160, 735, 285});
    row("Label98", "y", {840, 5160, 135, 375});
    row("Label7", "Angle", {5040, 4680, 615, 255});
    row("LabelAng", "adj", {4680, 4920, 375, 255}, true, true);
    row("TextAngle", "", {5040, 4920, 615, 285});
    row("LabelRawang", "raw", {4680, 5160, 375, 255}, false, true);
    row("TextDevAngle", "", {5040, 5160, 615, 285}, false);
    row("CheckShowRaw", "Show Raw values", {2400, 5280, 1935, 255});
}

// Works on a form that is never shown or resized, so the geometry checked is the one the
// constructor gives.
void TestFormCompass::controls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(bool, shown);
    QFETCH(bool, bold);
    // The twips-to-pixels check below divides by 15, which is right only at 96 DPI: 1440 twips an
    // inch / 96 = 15. At another density this line fails first and names the cause.
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
    FakeCompassHost host;
    FormCompass form(host.store, host.offsets, host);
    QWidget *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), &form);
    QString actual;
    if (auto *label = qobject_cast<QLabel *>(control))
        actual = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        actual = edit->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        actual = button->text();
    else
        QFAIL("unexpected kind of control");
    QCOMPARE(actual, text);
    // 15 twips a pixel at 96 DPI.
    QCOMPARE(control->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    // isVisible() would be false for everything on a form that is not shown. isVisibleTo() tells
    // whether the control would appear together with the form, which sets the two raw readouts
    // apart from the rest.
    QCOMPARE(control->isVisibleTo(&form), shown);
    QCOMPARE(control->font().bold(), bold);
    if (bold)
        QCOMPARE(control->font().pointSizeF(), 8.25);
}

// Checks the look and the size of the window as it opens.
void TestFormCompass::window() {
    Shown w;
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Compass"));
    QVERIFY(!w.form.CheckShowRaw->isChecked());
    QCOMPARE(w.form.LabelAng->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(w.form.LabelRawang->palette().color(QPalette::WindowText), QColor(255, 255, 0));

    // Shown directly and not through Shown::show(), which would resize the client to 500 x 500 and
    // lose the opening size that is tested here.
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    // 6000 twips outside, frame included: the client is what the frame leaves of 400 x 400.
    // A window manager frames the window some time after it is shown.
    QTRY_COMPARE(w.form.frameGeometry().size(), QSize(400, 400));
    const QSize frame = w.form.frameGeometry().size() - w.form.geometry().size();
    QVERIFY(!frame.isNull()); // a window manager's, or the one offscreen fakes
    QCOMPARE(w.form.geometry().size(), QSize(400, 400) - frame);
    // The surface lies under every control and fills the client.
    QCOMPARE(w.form.surface->geometry(), w.form.rect());
    QCOMPARE(w.form.picture().size(), w.form.size());
    // Qt stacks sibling widgets in the order of the parent's child list, so index 0 is the lowest.
    // A control created before the surface would be hidden beneath it.
    QCOMPARE(w.form.children().indexOf(w.form.surface), 0);
}

// Every row holds the texts for the same six numbers. Angles have three whole digits and one
// decimal, so 45.3 reads 045.3, while x and y are written without padding.
void TestFormCompass::readouts_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("angle");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("longX");
    QTest::addColumn<QString>("shortY");
    QTest::newRow("point") << QLocale::c() << "045.3"
                           << "359.9"
                           << "100.5"
                           << "-3.25"
                           << "1234.567"
                           << "0.1";
    // No group separator in the comma locale either.
    QTest::newRow("comma") << QLocale(QLocale::German, QLocale::Germany) << "045,3"
                           << "359,9"
                           << "100,5"
                           << "-3,25"
                           << "1234,567"
                           << "0,1";
    // A right-to-left locale: no direction mark, an ASCII minus.
    QTest::newRow("Hebrew") << QLocale(QLocale::Hebrew, QLocale::Israel) << "045.3"
                            << "359.9"
                            << "100.5"
                            << "-3.25"
                            << "1234.567"
                            << "0.1";
}

// Puts the numbers into the store by hand and goes through three states with one form: a reading,
// other values, and no reading.
void TestFormCompass::readouts() {
    QFETCH(QLocale, locale);
    QFETCH(QString, angle);
    QFETCH(QString, heading);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, longX);
    QFETCH(QString, shortY);
    // Set before the form is built, so both the texts written at construction and those written by
    // DrawCompass fall under the row's locale.
    QLocale::setDefault(locale);
    FakeCompassHost host;
    host.store.haveReading = true;
    host.store.adjX = 100.5f;
    host.store.adjY = -3.25f;
    host.store.vecAngle = 45.3f;
    host.store.devHeading = 359.9f;
    FormCompass form(host.store, host.offsets, host);
    form.DrawCompass();
    QCOMPARE(form.TextAngle->text(), angle);
    QCOMPARE(form.TextDevAngle->text(), heading);
    QCOMPARE(form.TextXval->text(), x);
    QCOMPARE(form.TextYval->text(), y);

    // Only the digits a single holds: 0.1f is 0.100000001490116 in double.
    host.store.adjX = 1234.567f;
    host.store.adjY = 0.1f;
    form.DrawCompass();
    QCOMPARE(form.TextXval->text(), longX);
    QCOMPARE(form.TextYval->text(), shortY);

    // The old values are still in the store here. With haveReading off the boxes must go empty
    // instead of showing the last numbers.
    host.store.haveReading = false;
    form.DrawCompass();
    for (QLineEdit *box : {form.TextAngle, form.TextDevAngle, form.TextXval, form.TextYval})
        QVERIFY(box->text().isEmpty());
}

// Raw and corrected vectors differ, and the range is not the 100 that a reset gives, so a form
// that ignored the check box or used a fixed scale would draw a different picture.
void TestFormCompass::pictureFollowsShowRawAndScale() {
    FakeCompassHost host;
    host.store.haveReading = true;
    host.store.rawX = -80;
    host.store.rawY = 20;
    host.store.adjX = 60;
    host.store.adjY = 80;
    // The scale is 380 / maxRange, here about 2.53 user units per sensor unit, so the vector (60,
    // 80) ends near user (152, -203). At a range of 100 it would end at (228, -304).
    host.store.maxRange = 150;
    FormCompass form(host.store, host.offsets, host);
    for (bool showRaw : {false, true}) {
        form.CheckShowRaw->setChecked(showRaw);
        form.DrawCompass();
        // Drawn from nothing at the form's current picture size. The form's own picture has been
        // drawn into before, so equality also shows that nothing from the earlier pass is left in
        // it.
        CompassPlot expected(form.picture().size());
        expected.draw(host.store, host.store.ScaleVal2Disp(), showRaw);
        QCOMPARE(form.picture(), expected.image());
    }
}

// No DrawCompass call is made here: the picture has to be right from showing and resizing alone.
void TestFormCompass::resizeRedraws() {
    Shown w;
    QVERIFY(w.show());
    // No reading: the centre of the new picture is the white disc.
    QCOMPARE(w.form.picture().pixel(250, 250), w.host.store.colFill);
    // The rim has a radius of 400 user units, which is 200 pixels at 500 x 500, so its top lies at
    // 250 - 200 = 50.
    QCOMPARE(w.form.picture().pixel(250, 50), w.host.store.colRim);
    // The picture is an image in memory; the grab asks the surface to paint, which shows that the
    // picture also reaches the widget. Both are compared in RGB32 so that pixel values match
    // exactly.
    const QImage shot = w.form.surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixel(250, 250), w.host.store.colFill);
}

// A window far larger than any screen: the picture stays at the screen's size and is shown
// scaled over the whole surface; clicks still land where the operator sees them.
void TestFormCompass::hugeWindowKeepsPictureAtScreenSize() {
    Shown w;
    QVERIFY(w.show());
    // One user unit is now 16 surface pixels and the centre lies at (8000, 8000), while the
    // picture itself is much smaller and gets stretched.
    w.form.resize(16000, 16000);
    QCOMPARE(w.form.surface->size(), QSize(16000, 16000));
    const QSize screen = w.form.screen()->size();
    QVERIFY2(w.form.picture().width() <= screen.width() &&
                 w.form.picture().height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2")
                            .arg(w.form.picture().width())
                            .arg(w.form.picture().height())));

    // The vector (100, 30) runs up and right from the centre, to user (380, -114).
    w.host.store.haveReading = true;
    w.host.store.adjX = 100;
    w.host.store.adjY = 30;
    w.form.DrawCompass();
    // The vector ends at surface pixel (14080, 6176): (380 + 500) * 16 and (-114 + 500) * 16. This
    // strip spans x 9000 to 13999 and y 6000 to 7899, so the line crosses it, and it stops short
    // of the horizontal spoke at y 8000. Only a part is grabbed, as an image of the whole surface
    // would be very large.
    const QImage rightOfCentre = w.form.surface->grab(QRect(9000, 6000, 5000, 1900))
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
    QVERIFY(bluePixelsIn(rightOfCentre) > 0);
    // The strip of the same size on the other side of the centre. Blue here would mean that the
    // picture was shown shifted or not stretched over the full surface.
    const QImage leftOfCentre = w.form.surface->grab(QRect(2000, 6000, 5000, 1900))
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(bluePixelsIn(leftOfCentre), 0);

    // A press three quarters across and a quarter down is user (250, -250).
    const QPointF local(12000, 4000);
    QMouseEvent press(QEvent::MouseButtonPress, local, w.form.surface->mapToGlobal(local),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Taken before the press, because the press clears the history and puts maxRange back, which
    // can change the scale.
    const float scale = w.host.store.ScaleVal2Disp();
    QApplication::sendEvent(w.form.surface, &press);
    const auto x = numtext::readNumber(w.form.TextAtx->text());
    const auto y = numtext::readNumber(w.form.TextAty->text());
    QVERIFY(x && y);
    // x goes down by user x / scale. y goes down as well, by 250 / scale, since user y is -250 and
    // runs downwards while sensor y runs up. The tolerance leaves room for rounding the position
    // on so large a surface.
    QVERIFY2(std::abs(*x + 250 / scale) < 0.01, qPrintable(w.form.TextAtx->text()));
    QVERIFY2(std::abs(*y + 250 / scale) < 0.01, qPrintable(w.form.TextAty->text()));
}

// Scans come faster than a screen shows frames: every DrawCompass rebuilds the picture, the
// window shows at most one picture a frame, and the latest of them a frame later at most.
void TestFormCompass::redrawsShowAtMostOnceAFrame() {
    Shown w;
    QVERIFY(w.show());
    const int frameMs = w.form.framePacer().frameInterval();
    // Lets the frames caused by showing and resizing pass first, so that the counts below start
    // from a quiet window.
    runEvents(3 * frameMs);
    PaintCounter counter(w.form.surface);
    const long long shows0 = w.form.framePacer().shows();
    ReadingStore &store = w.host.store;
    store.haveReading = true;
    QElapsedTimer clock;
    clock.start();
    constexpr int kRedraws = 30;
    // Each step changes the vector and adds a history dot. The degrees run from 0 to 348 in steps
    // of 12, so the index stays below 360.
    for (int i = 0; i < kRedraws; ++i) {
        store.adjX = static_cast<float>(90 * std::sin(i * 0.2));
        store.adjY = static_cast<float>(90 * std::cos(i * 0.2));
        store.recordDegree(i * 12);
        w.form.DrawCompass();
        // Compared after every single redraw: the pacing may delay what the window shows, but
        // form.picture() has to be up to date as soon as DrawCompass returns.
        CompassPlot expected(w.form.picture().size());
        expected.draw(store, store.ScaleVal2Disp(), false);
        QCOMPARE(w.form.picture(), expected.image());
        // The event loop between scans, as at "Rate" 1 on a fast line.
        runEvents(2);
    }
    const qint64 burstMs = clock.elapsed();
    const long long frames = w.form.framePacer().shows() - shows0;
    // The limit follows the measured time, so a slow machine does not fail the case. The added one
    // is for a frame shown right at the start: 100 ms at 16 ms a frame allows 6 + 1 = 7 shows.
    QVERIFY2(frames <= burstMs / frameMs + 1,
             qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(burstMs)));
    QVERIFY(QTest::qWaitFor([&] { return !w.form.framePacer().pending(); }, 2000));
    // One more frame for the last picture to reach the screen. The check after it also shows that
    // the pacer comes to rest and does not ask for another frame without a redraw.
    runEvents(frameMs);
    QVERIFY(!w.form.framePacer().pending());
    // What the screen holds is the last picture (round its middle, where no control lies).
    const QImage screen =
        w.form.screen()->grabWindow(w.form.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Covers x 100 to 319 and y 100 to 299. Controls lie over the picture on the real screen but
    // are not in form.picture(), so a rectangle that touched one could never compare equal.
    const QRect middle(100, 100, 220, 200);
    QCOMPARE(screen.copy(middle), w.form.picture().copy(middle));
}

// A refused close must leave the window both visible and at its size. Only after allowClose() does
// the same call go through.
void TestFormCompass::closeRefusedUntilAllowed() {
    Shown w;
    QVERIFY(w.show());
    QVERIFY(!w.form.close());
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.form.size(), QSize(500, 500));
    w.form.allowClose();
    QVERIFY(w.form.close());
    QVERIFY(!w.form.isVisible());
}

void TestFormCompass::showRawTogglesHeadingReadout() {
    Shown w;
    QVERIFY(w.show());
    // Clicks near the left edge, where the box is drawn; the middle of this wide control may lie
    // on the text or on empty space, depending on the style.
    QTest::mouseClick(w.form.CheckShowRaw, Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(w.form.showRaw());
    QVERIFY(w.form.LabelRawang->isVisible());
    QVERIFY(w.form.TextDevAngle->isVisible());
    QTest::mouseClick(w.form.CheckShowRaw, Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(!w.form.showRaw());
    QVERIFY(!w.form.LabelRawang->isVisible());
    QVERIFY(!w.form.TextDevAngle->isVisible());
}

// Reset goes through the host, which clears the store, but the old picture stays until the next
// DrawCompass.
void TestFormCompass::resetClearsHistoryWithoutRedraw() {
    Shown w;
    w.host.store.haveReading = true;
    // Filled in before the window is shown, so the picture taken below already has a dot and a
    // scale of 380 / 180. A redraw after the reset would give a visibly different picture.
    w.host.store.dotCount[90] = 3;
    w.host.store.dotX[90] = 50;
    w.host.store.maxRange = 180;
    QVERIFY(w.show());
    const QImage before = w.form.picture();
    QTest::mouseClick(w.form.CommandRescale, Qt::LeftButton);
    QCOMPARE(w.host.initDotsCalls, 1);
    QCOMPARE(int(w.host.store.dotCount[90]), 0);
    QCOMPARE(w.host.store.maxRange, 100.0f);
    QCOMPARE(w.form.picture(), before);
}

// With a range of 100 the scale is 3.8 held in single precision, slightly below 3.8, so 38 / scale
// is 10.0000001254835 and not 10. The expected texts carry fifteen significant digits and pin down
// that arithmetic.
void TestFormCompass::pressMovesOffsets_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<float>("maxRange");
    QTest::addColumn<QString>("atx");
    QTest::addColumn<QString>("aty");
    QTest::addColumn<QPointF>("user");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("newAtx");
    QTest::addColumn<QString>("newAty");
    const QLocale c = QLocale::c();
    QTest::newRow("after a reset")
        << c << 100.0f << "0"
        << "0" << QPointF(38, -19) << Qt::LeftButton << "-10.0000001254835"
        << "-5.00000006274173";
    QTest::newRow("right button") << c << 100.0f << "0"
                                  << "0" << QPointF(38, -19) << Qt::RightButton
                                  << "-10.0000001254835"
                                  << "-5.00000006274173";
    QTest::newRow("centre") << c << 100.0f << "0"
                            << "0" << QPointF(0, 0) << Qt::LeftButton << "0"
                            << "0";
    // At a range of 200 the scale is 1.9, so the same point is worth 38 / 1.9 = 20 sensor units.
    // The press itself resets the range to 100, so the scale must be read before the history is
    // cleared; the other order would give 10.
    QTest::newRow("scale of the moment")
        << c << 200.0f << "0"
        << "0" << QPointF(38, -19) << Qt::LeftButton << "-20.0000002509669"
        << "-10.0000001254835";
    // Blanks around the number are accepted, and the shift is added to what the box held: 2.5 -
    // 10.0000001254835.
    QTest::newRow("from earlier offsets")
        << c << 100.0f << " 2.5 "
        << "0" << QPointF(38, -19) << Qt::LeftButton << "-7.50000012548346"
        << "-5.00000006274173";
    QTest::newRow("comma locale") << QLocale(QLocale::German, QLocale::Germany) << 100.0f << "1,5"
                                  << "0" << QPointF(38, -19) << Qt::LeftButton
                                  << "-8,50000012548346"
                                  << "-5,00000006274173";
    // Right to left: the negative result reads back, so a second click moves it on.
    QTest::newRow("Hebrew") << QLocale(QLocale::Hebrew, QLocale::Israel) << 100.0f << "-2.5"
                            << "0" << QPointF(38, -19) << Qt::LeftButton << "-12.5000001254835"
                            << "-5.00000006274173";
    QTest::newRow("Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << 100.0f << "-2\u066B5"
                            << "0" << QPointF(38, -19) << Qt::LeftButton << "-12\u066B5000001254835"
                            << "-5\u066B00000006274173";
    // A box that cannot be read keeps its text unchanged, while the press still clears the
    // history, as the common checks below require.
    QTest::newRow("box without a number stays") << c << 100.0f << "abc"
                                                << "" << QPointF(38, -19) << Qt::LeftButton << "abc"
                                                << "";
    QTest::newRow("non-finite text stays") << c << 100.0f << "inf"
                                           << "1e999" << QPointF(38, -19) << Qt::LeftButton << "inf"
                                           << "1e999";
}

// The form is built after the row's locale is set, and the range is changed after the window is
// up, so the press has to read the range as it stands at that moment.
void TestFormCompass::pressMovesOffsets() {
    QFETCH(QLocale, locale);
    QFETCH(float, maxRange);
    QFETCH(QString, atx);
    QFETCH(QString, aty);
    QFETCH(QPointF, user);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, newAtx);
    QFETCH(QString, newAty);
    QLocale::setDefault(locale);
    Shown w;
    QVERIFY(w.show());
    w.host.store.maxRange = maxRange;
    w.host.store.dotCount[10] = 1;
    w.form.TextAtx->setText(atx);
    w.form.TextAty->setText(aty);
    // The press must not redraw either: the picture is compared with this copy afterwards,
    // although the history and the range have been reset.
    const QImage before = w.form.picture();

    w.pressAt(user, button);
    QCOMPARE(w.form.TextAtx->text(), newAtx);
    QCOMPARE(w.form.TextAty->text(), newAty);
    QCOMPARE(w.host.initDotsCalls, 1);
    QCOMPARE(int(w.host.store.dotCount[10]), 0);
    QCOMPARE(w.host.store.maxRange, 100.0f);
    QCOMPARE(w.form.picture(), before);
}

// Covers how presses are handed out between the controls and the surface that lies beneath them.
void TestFormCompass::pressReachesSurfaceOnlyOffControls() {
    Shown w;
    QVERIFY(w.show());
    // Clicks go to the native window, so Qt itself picks the widget under the pointer. Sent to the
    // surface directly, they would skip the very choice that is tested here.
    QWindow *window = w.form.windowHandle();
    QVERIFY(window);
    w.form.TextAtx->setText(QStringLiteral("1"));
    w.form.TextAty->setText(QStringLiteral("2"));

    // Pressed where a control lies, the surface below hears nothing.
    for (const char *name :
         {"Label9", "Label8", "TextYval", "LabelAng", "Label99", "CommandCalibration"}) {
        const QWidget *control = w.form.findChild<QWidget *>(name);
        QVERIFY(control);
        QTest::mouseClick(window, Qt::LeftButton, {}, control->geometry().center());
    }
    QCOMPARE(w.form.TextAtx->text(), QStringLiteral("1"));
    QCOMPARE(w.form.TextAty->text(), QStringLiteral("2"));
    QCOMPARE(w.host.initDotsCalls, 0);

    // Off the controls it does: at (100, 0) in user units, 26.3 sensor units.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(300, 250));
    // Pixel (300, 250) is user (100, 0), so x becomes 1 - 100 / 3.8, about -25.316, and y stays at
    // 2. The count of one also shows that the clicks above did nothing.
    QCOMPARE(w.host.initDotsCalls, 1);
    QCOMPARE(w.form.TextAtx->text(), QStringLiteral("-25.3157898039039"));
    QCOMPARE(w.form.TextAty->text(), QStringLiteral("2"));
}

// A box narrower than its text shows the part at the cursor: the program's own texts must
// show their sign and leading digits.
void TestFormCompass::writtenBoxesShowTheirStart() {
    Shown w;
    QVERIFY(w.show());
    w.host.store.haveReading = true;
    w.host.store.adjX = -1234.567f;
    w.host.store.adjY = -67.04597f;
    w.host.store.vecAngle = 245.25f;
    w.host.store.devHeading = 12.5f;
    w.form.CheckShowRaw->setChecked(true);
    w.form.DrawCompass();
    // Neither 37 nor 21 divides evenly by the scale, so both offsets get long texts.
    w.pressAt(QPointF(37, -21));
    for (QLineEdit *box : {w.form.TextAtx, w.form.TextAty, w.form.TextXval, w.form.TextYval,
                           w.form.TextAngle, w.form.TextDevAngle}) {
        // In an empty box the cursor is at 0 anyway, so the check after this one would prove
        // nothing without some text.
        QVERIFY2(box->text().size() > 1, qPrintable(box->objectName()));
        QVERIFY2(box->cursorPosition() == 0, qPrintable(box->objectName()));
    }
    // The long offset does not fit its box: what shows is its start.
    QVERIFY(w.form.TextAtx->fontMetrics().horizontalAdvance(w.form.TextAtx->text()) >
            w.form.TextAtx->width());
}

// What is typed into a box is the offset at once; an offset written elsewhere (a
// calibration applied) shows in its box from its start, also over the operator's typing.
void TestFormCompass::offsetBoxesShowAndTakeTheOffsets() {
    Shown w;
    QVERIFY(w.show());
    CompassOffsets &offsets = w.host.offsets;
    // Real key events, so the offset follows each keystroke; the half-typed states on the way,
    // such as a lone minus, must not disturb the end result.
    w.form.TextAtx->clear();
    QTest::keyClicks(w.form.TextAtx, QStringLiteral("-12.5"));
    QCOMPARE(offsets.text(CompassOffsets::Axis::X), QStringLiteral("-12.5"));
    QCOMPARE(offsets.value(CompassOffsets::Axis::X), std::optional<double>(-12.5));
    QCOMPARE(offsets.text(CompassOffsets::Axis::Y), QStringLiteral("0"));

    // The offsets take any text, also one that is no number, and the box shows it unchanged.
    offsets.write(QStringLiteral("-1234.56789"), QStringLiteral("abc"));
    QCOMPARE(w.form.TextAtx->text(), QStringLiteral("-1234.56789"));
    QCOMPARE(w.form.TextAtx->cursorPosition(), 0);
    QCOMPARE(w.form.TextAty->text(), QStringLiteral("abc"));
    // A box that holds no number is marked as typed text is.
    QVERIFY(w.form.offsetNotice().contains(QLatin1String("+dy")));
    // Typing or writing an offset leaves the dot history alone, unlike a press on the plot.
    QCOMPARE(w.host.initDotsCalls, 0);
}

// A double-click reaches the surface as a press, a release, a double-click and a release:
// one gesture, one shift.
void TestFormCompass::doubleClickMovesOffsetsOnce() {
    Shown w;
    QVERIFY(w.show());
    const QPointF local = w.form.surface->plot().toPixel(QPointF(38, -19));
    const QPointF global = w.form.surface->mapToGlobal(local);
    // Sent by hand in the order Qt delivers them. A surface that treated the double-click event as
    // one more press would shift twice and end near -20 and -10.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w.form.surface, &event);
    }
    QCOMPARE(w.form.TextAtx->text(), QStringLiteral("-10.0000001254835"));
    QCOMPARE(w.form.TextAty->text(), QStringLiteral("-5.00000006274173"));
    QCOMPARE(w.host.initDotsCalls, 1);
}

void TestFormCompass::calibrationButtonAndKey_data() {
    QTest::addColumn<QSize>("client"); // empty: as the window opens
    QTest::newRow("as opened") << QSize();
    QTest::newRow("500 x 500") << QSize(500, 500);
}

void TestFormCompass::calibrationButtonAndKey() {
    QFETCH(QSize, client);
    Shown w;
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    // QSize() is -1 x -1 and therefore not valid, so that row keeps the size the window opened
    // with.
    if (client.isValid())
        w.form.resize(client);
    QPushButton *button = w.form.CommandCalibration;
    QVERIFY(button->isVisible());
    QVERIFY(!button->toolTip().isEmpty());
    const QRect box = button->geometry();
    // One pixel of slack, because halving an odd width or centring an even one rounds to whole
    // pixels.
    QVERIFY2(std::abs(box.center().x() - w.form.width() / 2) <= 1,
             qPrintable(QString::number(box.x())));
    // Above the disc's top, and clear of every other control.
    const double discTop = w.form.surface->plot().toPixel(QPointF(0, -400)).y();
    QVERIFY2(box.bottom() < discTop,
             qPrintable(QStringLiteral("%1 %2").arg(box.bottom()).arg(discTop)));
    // Only direct children share the form's coordinates, which makes their geometries comparable.
    // Hidden controls are counted here, so the button also keeps clear of the raw readouts that
    // appear later.
    for (const QWidget *other :
         w.form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other == button || other == w.form.surface)
            continue;
        QVERIFY2(!other->geometry().intersects(box), qPrintable(other->objectName()));
    }

    QSignalSpy requested(&w.form, &FormCompass::calibrationRequested);
    w.form.TextAtx->setText(QStringLiteral("1"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    // A shortcut of a window fires only while that window is active, so the key is sent after
    // activation has been confirmed.
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QTest::keyClick(&w.form, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(requested.count(), 2);
    // Neither is a click on the plot.
    QCOMPARE(w.form.TextAtx->text(), QStringLiteral("1"));
    QCOMPARE(w.host.initDotsCalls, 0);
}

// The side depends on the client size: the button starts left of the middle at 500 x 500 and right
// of it at 350 x 350 and as opened. Code that moves it must keep it inside the form and above the
// disc at all three sizes.
void TestFormCompass::savePictureButtonAndKey_data() {
    QTest::addColumn<QSize>("client"); // empty: as the window opens
    QTest::addColumn<bool>("rightOfCentre");
    QTest::newRow("as opened") << QSize() << true;
    QTest::newRow("500 x 500") << QSize(500, 500) << false;
    QTest::newRow("350 x 350") << QSize(350, 350) << true;
}

void TestFormCompass::savePictureButtonAndKey() {
    QFETCH(QSize, client);
    QFETCH(bool, rightOfCentre);
    Shown w;
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    if (client.isValid())
        w.form.resize(client);
    QPushButton *button = w.form.CommandSavePicture;
    QVERIFY(button->isVisible());
    QVERIFY(button->toolTip().contains(QLatin1String("Ctrl+S")));
    const QRect box = button->geometry();
    QVERIFY(w.form.rect().contains(box));
    QCOMPARE(box.left() > w.form.width() / 2, rightOfCentre);
    const double discTop = w.form.surface->plot().toPixel(QPointF(0, -400)).y();
    QVERIFY2(box.bottom() < discTop,
             qPrintable(QStringLiteral("%1 %2").arg(box.bottom()).arg(discTop)));
    for (const QWidget *other :
         w.form.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden controls are skipped here, so this button may share its place with one that is
        // not showing at the moment.
        if (other == button || other == w.form.surface || !other->isVisible())
            continue;
        QVERIFY2(!other->geometry().intersects(box), qPrintable(other->objectName()));
    }

    // The button and Ctrl+S each ask where to save; cancelling writes nothing.
    int dialogs = 0;
    // Arms a timer that rejects the save dialog. The count goes up only if a QFileDialog is the
    // active modal widget when the timer fires, so a button that opened nothing fails the
    // comparison.
    const auto cancelDialog = [&dialogs] {
        QTimer::singleShot(50, [&dialogs] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                ++dialogs;
                QVERIFY(dialog->acceptMode() == QFileDialog::AcceptSave);
                dialog->reject();
            }
        });
    };
    // Must come before the click: the modal dialog runs its own event loop, so the click does not
    // return until the dialog is closed, and only the timer can do that.
    cancelDialog();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialogs, 1);
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    cancelDialog();
    QTest::keyClick(&w.form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs, 2);
    QCOMPARE(w.host.initDotsCalls, 0); // not a click on the plot
}

void TestFormCompass::savedPictureIsTheShownPicture() {
    Shown w;
    QVERIFY(w.show());
    // A picture with everything in it: vectors, history dots of both kinds, the ring.
    ReadingStore &store = w.host.store;
    // Walks the circle in steps of 7 degrees. The corrected points lie on radius 90 round the
    // centre and the raw ones on the same circle moved by (20, -10); at i = 0 they are (0, 90) and
    // (20, 80).
    for (int i = 0; i < 360; i += 7) {
        const double a = i * store.degToRad;
        store.rawX = static_cast<float>(90 * std::sin(a) + 20);
        store.rawY = static_cast<float>(90 * std::cos(a) - 10);
        store.adjX = store.rawX - 20;
        store.adjY = store.rawY + 10;
        store.vecAngle = static_cast<float>(i);
        store.recordDegree(i);
    }
    store.haveReading = true;
    w.form.CheckShowRaw->setChecked(true);
    w.form.DrawCompass();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compass.png"));
    QString error;
    QVERIFY2(w.form.savePicture(path, &error), qPrintable(error));
    QImage saved;
    QVERIFY(saved.load(path, "PNG"));
    // Both images go to one format before they are compared. ARGB32 includes the alpha value, so a
    // file saved with any transparency would count as different as well.
    const QImage shown = w.form.picture().convertToFormat(QImage::Format_ARGB32);
    saved = saved.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(saved.size(), shown.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            differing += saved.pixel(x, y) != shown.pixel(x, y);
    }
    QCOMPARE(differing, 0);
    QVERIFY(bluePixelsIn(shown) > 0);

    // A folder that is not there: refused in words, no file left behind.
    const QString nowhere = dir.filePath(QStringLiteral("gone/compass.png"));
    // The folder "gone" was never created in the temporary directory. The message has to name the
    // full path, so the operator can see what could not be written.
    QVERIFY(!w.form.savePicture(nowhere, &error));
    QVERIFY2(error.contains(nowhere), qPrintable(error));
    QVERIFY(!QFile::exists(nowhere));
}

// An empty notice in a row means that the text is accepted. All rows run in the C locale that
// init() sets.
void TestFormCompass::offsetThatIsNoNumberIsMarked_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notice"); // for "+dx"; empty: none

    const QString notNumber =
        QStringLiteral("+dx is not a number: the x correction is held at its last value");
    QTest::newRow("letters") << "abc" << notNumber;
    QTest::newRow("empty") << "" << notNumber;
    QTest::newRow("a sign alone") << "-" << notNumber;
    QTest::newRow("typed over a number") << "-39.d" << notNumber;
    // In the C locale the comma separates groups, so this is refused instead of being read as
    // either 1 or 1000.
    QTest::newRow("group separator") << "1,000" << notNumber;
    // 1e39 fits a double but lies above the largest single, about 3.4e38, so it gets a message of
    // its own and is not called "not a number".
    QTest::newRow("beyond single precision")
        << "1e39"
        << "+dx is too large: the x correction is held at its last value";
    QTest::newRow("number") << "-12.5"
                            << "";
    QTest::newRow("blanks around") << " 3 "
                                   << "";
    QTest::newRow("exponent") << "2e3"
                              << "";
}

// Checks the readout lines as text first and then the file they are drawn into.
void TestFormCompass::readoutsGoBelowThePictureNeverOverIt() {
    Shown w;
    QVERIFY(w.show());
    // The device name is fetched through a function the caller supplies, so the form needs no port
    // of its own to name one.
    w.form.setDeviceSource([] { return QStringLiteral("/dev/ttyUSB0"); });
    ui::showText(w.form.TextAtx, QStringLiteral("-40"));
    w.host.store.haveReading = true;
    w.host.store.adjX = 100;
    w.host.store.vecAngle = 90;
    w.form.DrawCompass();
    const QStringList lines = w.form.readoutLines();
    QVERIFY2(lines.join(QLatin1Char('|')).contains(QLatin1String("+dx -40")),
             qPrintable(lines.join('|')));
    QVERIFY(lines.join(QLatin1Char('|')).contains(QLatin1String("Angle: adj 090.0")));
    QVERIFY(lines.join(QLatin1Char('|')).contains(QLatin1String("Device: /dev/ttyUSB0")));
    QVERIFY(lines.join(QLatin1Char('|')).contains(QLatin1String("Time: ")));

    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    const QString with = dir.filePath(QStringLiteral("with.png"));
    QString error;
    QVERIFY2(w.form.savePicture(plain, &error), qPrintable(error));
    QVERIFY2(w.form.savePicture(with, &error, true), qPrintable(error));
    const QImage a(plain), b(with);
    QVERIFY(!a.isNull() && !b.isNull());
    // The third argument asks for the readouts. They add height to the file, so the picture part
    // can be compared pixel by pixel with the plain one.
    QVERIFY(b.height() > a.height());
    // The picture's own pixels, untouched, above the strip.
    QCOMPARE(b.copy(0, 0, a.width(), a.height()).convertToFormat(QImage::Format_RGB32),
             a.convertToFormat(QImage::Format_RGB32));
    // And text in the strip.
    bool ink = false;
    // Looks for one dark pixel below the picture. Grey values under 100 count as text, which does
    // not depend on the font or on how it is smoothed. Both loops stop at the first hit.
    for (int y = a.height() + 1; y < b.height() && !ink; ++y) {
        for (int x = 0; x < b.width() && !ink; ++x)
            ink = qGray(b.pixel(x, y)) < 100;
    }
    QVERIFY(ink);
}

// Pairs long and short texts for an offset box and for a readout, since the extra tooltip line may
// appear only when the box is too narrow for its text.
void TestFormCompass::cutNumberIsWholeInItsTooltip_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    // A click on the plot writes fifteen digits into a box five wide.
    QTest::newRow("+dx after a click") << "TextAtx"
                                       << "-10.0000001254835" << true;
    QTest::newRow("+dy short") << "TextAty"
                               << "25" << false;
    QTest::newRow("x readout, large") << "TextXval"
                                      << "-12345.67" << true;
    QTest::newRow("x readout") << "TextXval"
                               << "40" << false;
}

void TestFormCompass::cutNumberIsWholeInItsTooltip() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    Shown w;
    QVERIFY(w.show());
    auto *edit = w.form.findChild<QLineEdit *>(box);
    QVERIFY(edit);
    // The box's own tooltip is kept as the base: a cut number is added on a new line, and a number
    // that fits leaves the tooltip exactly as it was.
    const QString own = edit->toolTip();
    QVERIFY(!own.isEmpty());
    ui::showText(edit, text);
    QCOMPARE(WholeTextTip::isCut(edit), cut);
    QCOMPARE(WholeTextTip::tipFor(edit), cut ? own + QStringLiteral("\nWhole: ") + text : own);
    // The box and its own tooltip stay as they are.
    QCOMPARE(edit->toolTip(), own);
    QCOMPARE(edit->text(), text);
    if (cut) {
        // The help event is what Qt sends when the pointer rests on a widget. Sending it shows
        // that the longer tip really appears, although the widget's toolTip property is unchanged.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &help);
        QVERIFY2(QToolTip::text().endsWith(text), qPrintable(QToolTip::text()));
        // The tip is shared by the whole application, so it is hidden before the next row can read
        // it.
        QToolTip::hideText();
    }
}

// Follows one box from a good start through the row's text and back to a number, with the second
// box joining in between.
void TestFormCompass::offsetThatIsNoNumberIsMarked() {
    QFETCH(QString, text);
    QFETCH(QString, notice);

    Shown w;
    QLineEdit *box = w.form.TextAtx;
    const QString toolTip = box->toolTip();
    QVERIFY(w.form.offsetNotice().isEmpty()); // "0" at start
    QVERIFY(box->styleSheet().isEmpty());
    // Created after the form, so a notice sent during construction would not be counted.
    QSignalSpy told(&w.form, &FormCompass::offsetNoticeChanged);

    box->setText(text);
    QCOMPARE(w.form.offsetNotice(), notice);
    QCOMPARE(box->styleSheet().contains(QLatin1String("border")), !notice.isEmpty());
    QCOMPARE(box->toolTip(), notice.isEmpty() ? toolTip : notice + QLatin1Char('\n') + toolTip);
    // The signal is sent when the notice changes and not on every edit: going from "0" to "-12.5"
    // leaves the notice empty and sends nothing.
    QCOMPARE(told.size(), notice.isEmpty() ? 0 : 1);

    // Both boxes at once are told together; the mark goes with a number.
    w.form.TextAty->setText(QStringLiteral("y"));
    const QString noY =
        QStringLiteral("+dy is not a number: the y correction is held at its last value");
    QCOMPARE(w.form.offsetNotice(), notice.isEmpty() ? noY : notice + QStringLiteral("; ") + noY);
    // With both boxes mended, the border and the added tooltip line must go, and the last signal
    // must carry an empty text so that a listener can clear its own display.
    box->setText(QStringLiteral("7"));
    w.form.TextAty->setText(QStringLiteral("0"));
    QVERIFY(w.form.offsetNotice().isEmpty());
    QVERIFY(box->styleSheet().isEmpty());
    QCOMPARE(box->toolTip(), toolTip);
    QVERIFY(told.last().at(0).toString().isEmpty());
}

void TestFormCompass::savePictureOpensAtHomeAndTellsThePath() {
    QTemporaryDir elsewhere;
    QTemporaryDir target;
    const QString before = QDir::currentPath();
    // Moves the process away from where it was started, so a dialog that opened in the current
    // folder would not pass for one that opens at home.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    Shown w;
    QVERIFY(w.show());
    QSignalSpy saved(&w.form, &FormCompass::pictureSaved);
    const QString path = target.filePath(QStringLiteral("saved.png"));
    QString folder;
    // Runs inside the dialog's own event loop while the click below is still waiting. The captured
    // locals therefore outlive it, and the folder is filled in once the click returns.
    QTimer::singleShot(50, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            // Typed into the name box, as the operator would.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    QTest::mouseClick(w.form.CommandSavePicture, Qt::LeftButton);
    // Put back before the checks on the result, because a failing check returns at once and would
    // leave later cases in a temporary folder that is then deleted.
    QDir::setCurrent(before);
    QCOMPARE(folder, QDir::homePath());
    QVERIFY(QFile::exists(path));
    // One save gives exactly one signal, carrying the path that was typed in.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toString(), path);
}

QTEST_MAIN(TestFormCompass)
#include "test_form_compass.moc"
