// The --mqtt options as the program itself answers them, without a display: a login file
// others may read is refused without showing its password, the help names every option.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An exitCode of -1 is kept when the program did not finish in time or did not start.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// With the display variables and the platform choice removed, a run whose options are accepted
// ends for want of a display and opens no window.
Outcome run(const QStringList &arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
    Outcome outcome;
    // The limit turns a start that hangs into an exitCode of -1, which fails the comparison in the
    // test.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

} // namespace

class TestMqttCli : public QObject {
    Q_OBJECT
private slots:
    void loginFileReadableByOthers();
    void helpNamesTheOptions();
    void refusedAtStart_data();
    void refusedAtStart();
};

void TestMqttCli::loginFileReadableByOthers() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("login"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("robot\nhunter2-secret\n");
    file.close();
    // Read permission for the group alone, mode 0640, must be enough for a refusal.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const Outcome refused =
        run({"--mqtt", "mqtt://localhost:1", "--mqtt-auth", path, "--mqtt-name", "r1"});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QLatin1String("--mqtt-auth: ")) &&
                 refused.err.contains(QLatin1String("chmod 600")),
             qPrintable(refused.err));
    // Both streams are searched, since the password could leak through either.
    QVERIFY(!refused.err.contains(QLatin1String("hunter2")));
    QVERIFY(!refused.out.contains(QLatin1String("hunter2")));

    // Owner-only it is taken: the program gets as far as wanting a display.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    const Outcome taken =
        run({"--mqtt", "mqtt://localhost:1", "--mqtt-auth", path, "--mqtt-name", "r1"});
    // The exit code is not compared, because the missing display ends the program with a refusal
    // of its own. What counts is that no --mqtt option is complained about.
    QVERIFY2(!taken.err.contains(QLatin1String("--mqtt")), qPrintable(taken.err));
    QVERIFY(!taken.err.contains(QLatin1String("hunter2")));
}

void TestMqttCli::refusedAtStart_data() {
    QTest::addColumn<QStringList>("arguments"); // "FIFO" stands for a FIFO's path
    QTest::addColumn<QString>("reason");
    // Before: a crash at start (mosquitto_new returned nothing), and a start that hung.
    QTest::newRow("name with a control character")
        << QStringList{"--mqtt-name", QStringLiteral("r\x02")} << "--mqtt-name: ";
    // MQTT strings carry a 16-bit length, so they hold at most 65,535 bytes; 70,000 is beyond
    // that.
    QTest::newRow("name of 70,000 characters")
        << QStringList{"--mqtt-name", QString(70000, QLatin1Char('n'))} << "bytes long";
    QTest::newRow("login from a FIFO")
        << QStringList{"--mqtt-name", "r1", "--mqtt-auth", "FIFO"} << "not a regular file";
    // Reading this device to its end would never finish, so it has to be refused by its kind.
    QTest::newRow("login from a device")
        << QStringList{"--mqtt-name", "r1", "--mqtt-auth", "/dev/zero"} << "not a regular file";
}

void TestMqttCli::refusedAtStart() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("login"));
    // Mode 600 passes the check on permissions, so the refusal must come from the file being a
    // FIFO. It is made for each row, used or not.
    QVERIFY(QProcess::execute(QStringLiteral("mkfifo"), {QStringLiteral("-m600"), fifo}) == 0);
    // The anchors limit the replacement to an argument that is exactly "FIFO".
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FIFO$")), fifo);
    const Outcome refused = run(QStringList{"--mqtt", "mqtt://localhost:1"} + arguments);
    QCOMPARE(refused.exitCode, 2);
    // Only the first 300 characters go into the failure message, in case the long name was echoed.
    QVERIFY2(refused.err.contains(reason), qPrintable(refused.err.left(300)));
    QVERIFY(refused.err.size() < 2000); // the reason, not the 70,000 characters
}

void TestMqttCli::helpNamesTheOptions() {
    const Outcome help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    // The value placeholders are part of the text looked for, and a missing option is named in the
    // failure message.
    for (const char *option :
         {"--mqtt <URL>", "--mqtt-name <NAME>", "--mqtt-auth <FILE>", "--mqtt-rate <HZ>",
          "--mqtt-ca <FILE>", "--mqtt-drive", "--mqtt-deadman <MS>"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
}

QTEST_GUILESS_MAIN(TestMqttCli)
#include "test_mqtt_cli.moc"
