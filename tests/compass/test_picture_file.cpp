/*
 * Saves a small picture with savePicturePng and checks that it succeeds for a new name and over a
 * regular file, but is refused where a named pipe stands. Each row first puts the wanted kind of
 * entry into a fresh temporary directory, then compares the returned flag, the kind of entry left
 * behind and, after a refusal, the error text.
 */
#include "picture_file.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class TestPictureFile : public QObject {
    Q_OBJECT
private slots:
    void savesOnlyOverAFile_data();
    void savesOnlyOverAFile();
};

void TestPictureFile::savesOnlyOverAFile_data() {
    QTest::addColumn<QString>("existing"); // "", "file" or "fifo"
    QTest::addColumn<bool>("saved");
    QTest::newRow("new name") << "" << true;
    QTest::newRow("over a file") << "file" << true;
    QTest::newRow("over a named pipe: refused") << "fifo" << false;
}

void TestPictureFile::savesOnlyOverAFile() {
    QFETCH(QString, existing);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compass.png"));
    const QByteArray name = QFile::encodeName(path);
    if (existing == QLatin1String("file"))
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    // The "new name" row passes both conditions by, so nothing exists at the path before the save.
    if (existing == QLatin1String("fifo"))
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QString error;
    QCOMPARE(savePicturePng(picture, path, &error), saved);
    // lstat reports on the entry itself without opening it; opening a pipe that has no writer
    // could block the test.
    struct stat info {};
    QVERIFY(::lstat(name.constData(), &info) == 0);
    if (saved) {
        QVERIFY(S_ISREG(info.st_mode));
        // Reading the file back shows that it decodes: a failed load gives a null image, whose
        // size differs from 16 by 16.
        QCOMPARE(QImage(path).size(), picture.size());
        return;
    }
    // The pipe is still there, not replaced by a picture.
    QVERIFY(S_ISFIFO(info.st_mode));
    QVERIFY2(error.contains(path) && error.contains(QLatin1String("is a named pipe (FIFO)")),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestPictureFile)
#include "test_picture_file.moc"
