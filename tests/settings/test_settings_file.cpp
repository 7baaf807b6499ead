/*
 * Saves and loads a SettingsFile in temporary folders, and checks that a file it cannot accept
 * changes nothing and yields a reason. Part plays a piece of the program: its section hands over a
 * name and functions to collect, check and restore one number. The tests add that section first,
 * then call save or load, and look at the Part and the reason text afterwards.
 */
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One section that keeps a number from 1 to 10, and says what it restored.
struct Part {
    int value = 3;
    int restores = 0;
    // The collecting and restoring functions hold a pointer to this Part, so it must stay in place
    // for as long as they are used. The tests declare it before the SettingsFile, which is
    // therefore destroyed first.
    SettingsFile::Section section() {
        return {QStringLiteral("part"),
                [this] {
                    return QVariantMap{{QStringLiteral("value"), value}};
                },
                [](const QVariantMap &map) {
                    const int v = map.value(QStringLiteral("value"), 1).toInt();
                    // An empty text accepts the section, any other is the reason for refusing the
                    // file: 1 and 10 pass, 0 and 11 do not.
                    return v >= 1 && v <= 10 ? QString() : QStringLiteral("value out of range");
                },
                [this](const QVariantMap &map) {
                    ++restores;
                    value = map.value(QStringLiteral("value")).toInt();
                }};
    }
};

bool write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The settings file is taken whole or not at all, and says why in one line when it is not.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void keptBetweenRuns();
    void missingFileIsNoFailure();
    void ignoredFiles_data();
    void ignoredFiles();
    void defaultPathFollowsXdgConfigHome();
};

void TestSettingsFile::keptBetweenRuns() {
    QTemporaryDir dir;
    // The folder sub does not exist yet, so save has to make it.
    const QString path = dir.filePath(QStringLiteral("sub/robot-compass.conf"));
    Part first;
    first.value = 7;
    SettingsFile out(path);
    out.addSection(first.section());
    QString why;
    QVERIFY2(out.save(&why), qPrintable(why));

    Part second;
    SettingsFile in(path);
    in.addSection(second.section());
    QVERIFY(in.load(&why));
    QVERIFY(why.isEmpty());
    QCOMPARE(second.value, 7);
    QCOMPARE(second.restores, 1);
}

void TestSettingsFile::missingFileIsNoFailure() {
    QTemporaryDir dir;
    Part part;
    SettingsFile file(dir.filePath(QStringLiteral("none.conf")));
    file.addSection(part.section());
    // Starts non-empty to show that load clears it: the empty reason is what tells a missing file
    // from a refused one.
    QString why = QStringLiteral("x");
    QVERIFY(!file.load(&why));
    QVERIFY(why.isEmpty());
    QCOMPARE(part.restores, 0);
}

void TestSettingsFile::ignoredFiles_data() {
    QTest::addColumn<QByteArray>("content"); // empty: a folder in its place
    QTest::addColumn<QString>("reason");
    const QByteArray format = QByteArray("format=") + SettingsFile::kFormat + "\n";
    QTest::newRow("foreign: no format line")
        << QByteArray("[General]\nvalue=3\n") << "not this program's";
    QTest::newRow("another format") << QByteArray("format=other 2\n") << "format \"other 2\"";
    QTest::newRow("absurd value") << format + "[part]\nvalue=99\n"
                                  << "[part] value out of range";
    // The length is given because the first byte is zero, which would end the text at once if its
    // length were measured.
    QTest::newRow("binary garbage")
        << QByteArray("\x00\xff\x10\x7f[[[=\n", 10) << "not this program's";
    QTest::newRow("too large") << format + QByteArray(70 * 1024, 'x') << "more than these settings";
    QTest::newRow("a folder") << QByteArray() << "not a regular file";
}

void TestSettingsFile::ignoredFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot-compass.conf"));
    if (content.isEmpty())
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(write(path, content));
    Part part;
    SettingsFile file(path);
    file.addSection(part.section());
    QString why;
    QVERIFY(!file.load(&why));
    QCOMPARE(part.restores, 0); // nothing of it is taken
    QVERIFY2(why.contains(reason), qPrintable(why));
    QVERIFY2(why.contains(path), qPrintable(why));
    QVERIFY(!why.contains(QLatin1Char('\n'))); // one line
}

void TestSettingsFile::defaultPathFollowsXdgConfigHome() {
    QTemporaryDir dir;
    // This changes the environment of the whole process; as the last slot to run, it cannot affect
    // the other tests.
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QCOMPARE(SettingsFile::defaultPath(),
             dir.filePath(QStringLiteral("robot-compass/robot-compass.conf")));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
