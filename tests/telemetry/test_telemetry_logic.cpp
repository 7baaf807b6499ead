// The telemetry's rules without a broker: broker addresses, the login file, the options and
// the topics' JSON whatever the locale.
#include "auth_file.h"
#include "broker_url.h"
#include "german_locale.h"
#include "mqtt_options.h"
#include "telemetry_json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <sys/stat.h>

namespace {

// Checks the parts of the telemetry that need no connection: parsing a broker URL, reading a login
// from disk, turning command-line options into settings, and building JSON payloads. The first
// three run over rows of input and expected outcome, where an empty expected text selects the
// branch: an empty host or user means the input must be refused, but an empty option error means
// it must be accepted. Refusals are judged by the error text as well as by the missing result. The
// JSON checks compare exact bytes where the format matters and parse the payload back where only
// its values do. No state passes from one test to the next.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text,
                  QFile::Permissions permissions) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(text);
    file.close();
    // Set explicitly after writing, because the mode a new file gets depends on the process's
    // umask, and the permission rows need exact bits.
    file.setPermissions(permissions);
    return path;
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

// Qt Test finds the private slots through the meta-object and runs a slot once per row of the slot
// with the same name plus _data. Renaming one of a pair without the other leaves the test without
// its rows.
class TestTelemetryLogic : public QObject {
    Q_OBJECT
private slots:
    void brokerUrl_data();
    void brokerUrl();
    void loginFile_data();
    void loginFile();
    void loginFileNotARegularFile_data();
    void loginFileNotARegularFile();
    void options_data();
    void options();
    void jsonIgnoresTheLocale();
    void jsonObjects();
};

void TestTelemetryLogic::brokerUrl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain, default port") << "mqtt://localhost"
                                         << "localhost" << 1883 << false;
    QTest::newRow("TLS, default port") << "mqtts://broker.lab"
                                       << "broker.lab" << 8883 << true;
    QTest::newRow("port") << "mqtt://10.0.0.5:1884"
                          << "10.0.0.5" << 1884 << false;
    // The brackets belong to the URL syntax, so the host is expected without them.
    QTest::newRow("IPv6") << "mqtts://[::1]:9000"
                          << "::1" << 9000 << true;
    QTest::newRow("trailing slash") << "mqtt://h/"
                                    << "h" << 1883 << false;
    QTest::newRow("other scheme") << "http://h"
                                  << "" << 0 << false;
    QTest::newRow("no scheme") << "localhost:1883"
                               << "" << 0 << false;
    QTest::newRow("no host") << "mqtt://"
                             << "" << 0 << false;
    // The password here is the text that brokerUrl searches for in every error: a refusal may not
    // repeat it.
    QTest::newRow("login in the URL") << "mqtt://robot:s3cret@h"
                                      << "" << 0 << false;
    QTest::newRow("port 0") << "mqtt://h:0"
                            << "" << 0 << false;
    QTest::newRow("path") << "mqtt://h/robots"
                          << "" << 0 << false;
}

void TestTelemetryLogic::brokerUrl() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QString error;
    const std::optional<BrokerUrl> url = BrokerUrl::parse(text, &error);
    if (host.isEmpty()) {
        QVERIFY(!url);
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
        return;
    }
    // Stops the row here on failure, so the lines below never dereference an empty optional.
    QVERIFY2(url, qPrintable(error));
    QCOMPARE(url->host, host);
    QCOMPARE(url->port, port);
    QCOMPARE(url->tls, tls);
    // Round trip: text() must give a URL that parse accepts again with the same port. For the IPv6
    // row that means it has to stay readable with host ::1 and port 9000.
    QCOMPARE(BrokerUrl::parse(url->text(), &error)->port, port);
}

void TestTelemetryLogic::loginFile_data() {
    QTest::addColumn<QByteArray>("text");
    // The flags travel through the table as an int, and loginFile turns them back into
    // QFile::Permissions.
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("user"); // empty: refused
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("why");
    QTest::newRow("owner only") << QByteArray("robot\nsecret pw\n") << int(kOwnerOnly) << "robot"
                                << "secret pw"
                                << "";
    // The carriage return may not become part of the user, and the last line counts without a
    // newline. The space inside the password has to survive.
    QTest::newRow("CRLF, no last newline")
        << QByteArray("robot\r\nsecret pw") << int(kOwnerOnly) << "robot"
        << "secret pw"
        << "";
    // Mode 0640: one read bit beyond the owner's 0600 is enough for a refusal, and the message has
    // to name the remedy.
    QTest::newRow("group may read")
        << QByteArray("robot\nsecret pw\n") << int(kOwnerOnly | QFile::ReadGroup) << ""
        << ""
        << "chmod 600";
    QTest::newRow("others may read")
        << QByteArray("robot\nsecret pw\n") << int(kOwnerOnly | QFile::ReadOther) << ""
        << ""
        << "chmod 600";
    QTest::newRow("no user") << QByteArray("\nsecret pw\n") << int(kOwnerOnly) << ""
                             << ""
                             << "user name";
}

void TestTelemetryLogic::loginFile() {
    QFETCH(QByteArray, text);
    QFETCH(int, permissions);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, QStringLiteral("login"), text, QFile::Permissions(permissions));
    QString error;
    const std::optional<BrokerLogin> login = BrokerLogin::read(path, &error);
    if (user.isEmpty()) {
        QVERIFY(!login);
        QVERIFY2(error.contains(why), qPrintable(error));
        // Each row's password starts with this word, so a refusal that quotes the file's content
        // fails here.
        QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
        return;
    }
    QVERIFY2(login, qPrintable(error));
    QCOMPARE(login->user, user);
    QCOMPARE(login->password, password);
}

void TestTelemetryLogic::loginFileNotARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("folder") << "folder";
}

void TestTelemetryLogic::loginFileNotARegularFile() {
    // A FIFO with no writer used to hang the start for ever (no window, no message).
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("login"));
    // Mode 0600 keeps group and others out, so the FIFO is refused for its kind and not for its
    // permissions. /dev/zero never reaches an end, so reading it to the end would not finish.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/zero");
    else
        path = dir.path();
    QElapsedTimer clock;
    clock.start();
    QString error;
    QVERIFY(!BrokerLogin::read(path, &error));
    // Catches a read that comes back late. One that blocks for good does not reach this line and
    // is left to Qt Test's own function timeout.
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY2(error.contains(QLatin1String("not a regular file")), qPrintable(error));
}

void TestTelemetryLogic::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // part of it; empty: accepted
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("broker") << QStringList{"--mqtt", "mqtt://h"} << "";
    // The options test takes its expected rate, deadman, drive and TLS values from this row, so
    // change both together.
    QTest::newRow("all") << QStringList{"--mqtt",       "mqtts://h",      "--mqtt-name",
                                        "r1",           "--mqtt-rate",    "2.5",
                                        "--mqtt-drive", "--mqtt-deadman", "300"}
                         << "";
    QTest::newRow("name without broker")
        << QStringList{"--mqtt-name", "r1"} << "--mqtt-name needs --mqtt";
    QTest::newRow("drive without broker")
        << QStringList{"--mqtt-drive"} << "--mqtt-drive needs --mqtt";
    // In MQTT a slash separates topic levels and # is a wildcard, so neither can be part of a name
    // that is to stand as one level.
    QTest::newRow("name with a slash")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "a/b"} << "--mqtt-name";
    QTest::newRow("name with a wildcard")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "a#"} << "--mqtt-name";
    QTest::newRow("rate 0") << QStringList{"--mqtt", "mqtt://h", "--mqtt-rate", "0"}
                            << "--mqtt-rate";
    // A decimal comma is refused rather than read as 2 or 2.5.
    QTest::newRow("rate with a comma")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-rate", "2,5"} << "--mqtt-rate";
    QTest::newRow("CA without TLS")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-ca", "/etc/hostname"} << "mqtts://";
    QTest::newRow("deadman without drive")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-deadman", "300"} << "--mqtt-drive";
    QTest::newRow("deadman too short")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-drive", "--mqtt-deadman", "10"}
        << "--mqtt-deadman";
    // The colon in the expected text matters: without it, an error about --mqtt-name or
    // --mqtt-rate would match too.
    QTest::newRow("bad URL") << QStringList{"--mqtt", "h:1883"} << "--mqtt:";
    // The library refuses these; unchecked, mosquitto_new returned nothing and the program
    // crashed at start.
    QTest::newRow("name with a control character")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", QStringLiteral("r\x01")}
        << "--mqtt-name: \"r\\x01\": the MQTT library refuses";
    QTest::newRow("name with DEL")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "r\x7f"} << "control characters";
    // MQTT puts a two-byte length before a string, which allows 65,535 bytes at most.
    QTest::newRow("name of 70,000 characters")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", QString(70000, QLatin1Char('r'))}
        << "70000 bytes long";
    QTest::newRow("name of 256 bytes")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", QString(256, QLatin1Char('r'))} << "";
    QTest::newRow("name all") << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "all"}
                              << "every program";
    // Nine characters but ten bytes in UTF-8: the ban on control characters may not catch letters
    // outside ASCII.
    QTest::newRow("name in UTF-8")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "Roboter-Ä"} << "";
}

void TestTelemetryLogic::options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    MqttOptions mqtt;
    QCommandLineParser parser;
    parser.addOptions(mqtt.options());
    QVERIFY(parser.parse(QStringList{"robot-compass"} + arguments));
    std::optional<MqttSettings> settings;
    QString why;
    const bool ok = mqtt.read(parser, 3, &settings, &why);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(ok, qPrintable(why));
    // Success alone does not mean telemetry is wanted: with no arguments read succeeds and leaves
    // the settings empty.
    QCOMPARE(settings.has_value(), !arguments.isEmpty());
    // Of the accepted rows only "broker" gets here, so this is the check of the defaults. The 3
    // passed to read shows up as the end of the default name.
    if (settings && !arguments.contains(QStringLiteral("--mqtt-name"))) {
        QCOMPARE(settings->name, MqttOptions::defaultName(3));
        QVERIFY(settings->name.endsWith(QLatin1String("-3")));
        QCOMPARE(settings->rateHz, 10.0);
        QCOMPARE(settings->deadmanMs, 500);
        QVERIFY(!settings->drive);
    }
    // Only the "all" row is accepted with a rate. Another accepted row with --mqtt-rate would be
    // held to these same values.
    if (arguments.contains(QStringLiteral("--mqtt-rate"))) {
        QCOMPARE(settings->rateHz, 2.5);
        QCOMPARE(settings->deadmanMs, 300);
        QVERIFY(settings->drive);
        QVERIFY(settings->broker.tls);
    }
}

void TestTelemetryLogic::jsonIgnoresTheLocale() {
    // German writes 12,5 for 12.5 and groups 1234567 as 1.234.567; either would break the JSON.
    // The object has to live until the last comparison.
    GermanLocale german;
    if (!german.active())
        QSKIP("the de_DE locale could not be built here (localedef)");
    ScanValues scan;
    scan.reading = true;
    scan.devHeading = 12.5f;
    scan.s1 = -291;
    scan.s2 = 105;
    scan.adjX = 65.25f;
    scan.adjY = -316.5f;
    // This float has no exact binary form, and widened to double it would print further digits.
    // The expected text asks for the short form.
    scan.vecAngle = 11.623402f;
    // The time is in milliseconds since 1970, written in UTC: the final 315 becomes .315Z.
    const QByteArray json = telemetry_json::reading(scan, 1766398867315, 1234567, 271.5);
    QCOMPARE(json,
             QByteArray("{\"time\":\"2025-12-22T10:21:07.315Z\",\"n\":1234567,\"heading\":12.5,"
                        "\"s1\":-291,\"s2\":105,\"x\":65.25,\"y\":-316.5,\"bearing\":11.623402,"
                        "\"steering\":271.5}"));
    // The scan rate is rounded to one decimal, 9.87 to 9.9.
    QCOMPARE(telemetry_json::status(QStringLiteral("Idle"), QStringLiteral("/dev/ttyS0"), 9.87),
             QByteArray("{\"state\":\"online\",\"link\":\"Idle\",\"port\":\"/dev/ttyS0\","
                        "\"scans_per_s\":9.9}"));
}

void TestTelemetryLogic::jsonObjects() {
    // Texts in words may hold quotes, backslashes and line ends: still one valid object.
    const QByteArray event = telemetry_json::event(0, QStringLiteral("link-lost"),
                                                   QStringLiteral("the \"line\"\\\nwas lost…"), 3);
    QJsonParseError error{};
    // A payload that does not parse gives an empty object here, so the error is compared before
    // any value.
    const QJsonObject object = QJsonDocument::fromJson(event, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("text").toString(), QStringLiteral("the \"line\"\\\nwas lost…"));
    QCOMPARE(object.value("count").toInt(), 3);
    QCOMPARE(object.value("time").toString(), QStringLiteral("1970-01-01T00:00:00.000Z"));

    calib::CalibrationRecord record;
    record.offset = {-40.25, 25};
    record.softIron = {1.2, 0.1, 0.1, 0.8};
    record.softIronOn = true;
    record.device = QStringLiteral("/dev/ttyUSB0");
    // Nothing learned is set yet, so no learned key may appear. Whole numbers are written without
    // a fraction: 25, not 25.0.
    QCOMPARE(telemetry_json::calibration(record),
             QByteArray("{\"offset\":[-40.25,25],\"soft-iron-matrix\":[1.2,0.1,0.1,0.8],"
                        "\"soft-iron\":\"on\",\"device\":\"/dev/ttyUSB0\"}"));
    // What was learned goes with it, the wheels' bias too.
    record.learned = calib::LearnedRobot{};
    record.learned->ratePerUnit = 5;
    record.learned->wheelBias = -0.15;
    // Parsed instead of compared as bytes, so only the two values set above are pinned down.
    const QJsonObject learned =
        QJsonDocument::fromJson(telemetry_json::calibration(record)).object();
    QCOMPARE(learned.value("learned-turn-rate").toDouble(), 5.0);
    QCOMPARE(learned.value("learned-wheel-bias").toDouble(), -0.15);
    QCOMPARE(telemetry_json::offline(), QByteArray("{\"state\":\"offline\"}"));
    QCOMPARE(telemetry_json::offline(QStringLiteral("id-1")),
             QByteArray("{\"state\":\"offline\",\"instance\":\"id-1\"}"));
    // An unknown scan rate drops its key altogether, while an empty port stays as an empty string.
    QCOMPARE(telemetry_json::status(QStringLiteral("Idle"), QString(), std::nullopt, {},
                                    QStringLiteral("id-1")),
             QByteArray("{\"state\":\"online\",\"link\":\"Idle\",\"port\":\"\","
                        "\"instance\":\"id-1\"}"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include must come after the class,
// which is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTelemetryLogic)
#include "test_telemetry_logic.moc"
