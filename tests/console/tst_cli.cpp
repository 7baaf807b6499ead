/*
 * Starts the built program as a separate process and judges it by what a shell would see: exit
 * code, standard output and standard error. run() does the launching and returns those three, and
 * the tests compare them. The cases used here end by themselves, with code 0 after printing what
 * was asked for or with code 2 after an error message.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// The program's command line, run as the operator would run it.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void listPortsShowsMapping();
    void badPortMapping_data();
    void badPortMapping();

private:
    struct Run {
        // Stays -1 when the program hangs, crashes or does not start, so such a run cannot pass
        // for one of the codes expected below.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &arguments);
};

TestCli::Run TestCli::run(const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the offscreen platform Qt starts on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    // The macro has to expand to a quoted path, since QStringLiteral accepts nothing but a string
    // literal.
    process.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
    Run result;
    if (!process.waitForFinished(20000)) {
        // The killed process is waited for, so that the QProcess is not destroyed while its
        // program still runs. Output read so far is dropped.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() has no meaning, so the -1 is kept.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestCli::helpAndVersion_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("help") << "--help" << QStringList{"--port", "N=DEVICE", "--list-ports"};
    QTest::newRow("version") << "--version" << QStringList{"1.2.0"};
}

void TestCli::helpAndVersion() {
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    const Run result = run({option});
    QCOMPARE(result.exitCode, 0);
    for (const QString &text : expected)
        QVERIFY2(result.out.contains(text), qPrintable(result.out));
}

void TestCli::listPortsShowsMapping() {
    const Run result = run({"--port", "3=/dev/ttyUSB7", "--port", "12=/tmp/robot", "--list-ports"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(QLatin1String("3: /dev/ttyUSB7")), qPrintable(result.out));
    QVERIFY2(result.out.contains(QLatin1String("12: /tmp/robot")), qPrintable(result.out));
    // A number without a mapping of its own falls back to a numbered serial device: 5 would be
    // /dev/ttyS4.
    QVERIFY2(result.out.contains(QLatin1String("other numbers N: /dev/ttyS<N-1>")),
             qPrintable(result.out));
}

void TestCli::badPortMapping_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("port 0") << QStringList{"--port", "0=/dev/ttyUSB0"};
    QTest::newRow("port 41") << QStringList{"--port", "41=/dev/ttyUSB0"};
    QTest::newRow("no device") << QStringList{"--port", "3="};
    QTest::newRow("no number") << QStringList{"--port", "/dev/ttyUSB0"};
    QTest::newRow("letters") << QStringList{"--port", "x=/dev/ttyUSB0"};
    // A valid first mapping does not make up for a bad second one; the whole command line is
    // refused.
    QTest::newRow("second one bad") << QStringList{"--port", "1=/dev/a", "--port", "99=/dev/b"};
    QTest::newRow("unknown option") << QStringList{"--baud", "9600"};
}

void TestCli::badPortMapping() {
    QFETCH(QStringList, arguments);
    // With --list-ports added, accepted arguments would print a list and end with 0, so a mapping
    // let through by mistake fails the checks below.
    const Run result = run(arguments + QStringList{"--list-ports"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY(!result.err.trimmed().isEmpty());
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
