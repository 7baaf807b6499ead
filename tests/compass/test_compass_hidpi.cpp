// The compass window on a screen at twice the pixel density (QT_SCALE_FACTOR=2, set before
// the application starts): the picture is drawn at the screen's resolution, not at 1x and
// scaled up, and "Save picture..." writes what is shown.
#include "compass_plot.h"
#include "compass_surface.h"
#include "fake_compass_host.h"
#include "form_compass.h"
#include "reading_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

class TestCompassHiDpi : public QObject {
    Q_OBJECT
private slots:
    void pictureAtTheScreensResolution();
};

void TestCompassHiDpi::pictureAtTheScreensResolution() {
    FakeCompassHost host;
    host.store.haveReading = true;
    host.store.adjX = 60, host.store.adjY = 80;
    host.store.vecAngle = 36.87f;
    FormCompass form(host.store, host.offsets, host);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(300, 300);
    QTRY_COMPARE(form.size(), QSize(300, 300));
    QCOMPARE(form.devicePixelRatioF(), 2.0);
    form.DrawCompass();

    // Twice the window's pixels, lines and dots twice as wide.
    const QImage &picture = form.picture();
    QCOMPARE(picture.size(), QSize(600, 600));
    QCOMPARE(form.surface->plot().pixels(1), 2);
    QCOMPARE(form.surface->plot().pixels(4), 8);
    // The ring crosses the middle row twice, 2 pixels wide each time.
    const QRgb rim = host.store.colRim;
    int rimPixels = 0;
    for (int x = 0; x < picture.width(); ++x)
        rimPixels += picture.pixel(x, 300) == rim;
    QCOMPARE(rimPixels, 4);

    // What the window shows is the picture itself, pixel for pixel.
    QImage shown = form.surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shown.setDevicePixelRatio(1);
    QCOMPARE(shown.size(), picture.size());
    const QRect controlFree(250, 120, 100, 100); // inside the disc, clear of every control
    QCOMPARE(shown.copy(controlFree), picture.copy(controlFree));

    // "Save picture..." writes it at that resolution.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compass.png"));
    QString error;
    QVERIFY2(form.savePicture(path, &error), qPrintable(error));
    QCOMPARE(QImage(path).size(), QSize(600, 600));
}

int main(int argc, char **argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestCompassHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_compass_hidpi.moc"
