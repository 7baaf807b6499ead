// The telemetry's rules without a broker: broker addresses, the login file, the options, the
// topics' JSON whatever the locale, and remote driving's messages, deadman and lock-out.
#include "auth_file.h"
#include "broker_url.h"
#include "mqtt_options.h"
#include "remote_drive.h"
#include "telemetry_json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>

namespace {

// German number rules in both Qt's default locale and the C library's, as a program started
// with LANG=de_DE.UTF-8 has them; the C library's locale is built into a scratch folder.
class GermanLocale {
public:
    // The order matters: the locale is built first, then LOCPATH tells the C library where to
    // look, and only then can setlocale find it. The result of localedef isn't looked at; whether
    // setlocale succeeds decides if the locale counts as active.
    GermanLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString target = dir_.filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess::execute(QStringLiteral("localedef"), {"-i", "de_DE", "-f", "UTF-8", target});
        qputenv("LOCPATH", QFile::encodeName(dir_.path()));
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // Both locales go back to fixed neutral ones, not to saved values. This body runs before the
    // member dir_ removes its folder, so LOCPATH no longer points there when the folder goes. It
    // also runs when a test leaves early, so the tests after it see no decimal commas.
    ~GermanLocale() {
        std::setlocale(LC_ALL, "C.UTF-8");
        qunsetenv("LOCPATH");
        QLocale::setDefault(QLocale::c());
    }
    // Asks the C library for its decimal mark as well, so a locale that loads but still writes a
    // point doesn't pass for German.
    bool active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    QTemporaryDir dir_;
    bool active_ = false;
};

// Gives the file's full path, or an empty string if it can't be opened. The permissions are set
// explicitly after writing, so the process's umask has no say in the mode that the test sees.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text,
                  QFile::Permissions permissions) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(text);
    file.close();
    file.setPermissions(permissions);
    return path;
}

// Mode 600 in Unix terms. The flags are Qt's own bits, not the octal mode, so the test rows carry
// them as an int and turn them back into QFile::Permissions.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of the
// slot with the same name plus _data. Each test builds its own objects, so a new one needs no
// clean-up from its neighbours.
class TestTelemetryLogic : public QObject {
    Q_OBJECT
private slots:
    void brokerUrl_data();
    void brokerUrl();
    void loginFile_data();
    void loginFile();
    void options_data();
    void options();
    void jsonIgnoresTheLocale();
    void jsonObjects();
    void driveMessages_data();
    void driveMessages();
    void deadmanStopsOnce();
    void deadmanCountsFromTheCommand();
    void localControlLocksTheRemoteOut();
    void closedLinkRefuses();
};

// In the refused rows port and tls are only fillers: brokerUrl() returns before it compares them.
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
    // The brackets belong to the URL's notation, not to the host, so they are gone from the
    // expected host.
    QTest::newRow("IPv6") << "mqtts://[::1]:9000"
                          << "::1" << 9000 << true;
    // A lone slash is accepted, while the row with a real path after it is refused.
    QTest::newRow("trailing slash") << "mqtt://h/"
                                    << "h" << 1883 << false;
    QTest::newRow("other scheme") << "http://h"
                                  << "" << 0 << false;
    QTest::newRow("no scheme") << "localhost:1883"
                               << "" << 0 << false;
    QTest::newRow("no host") << "mqtt://"
                             << "" << 0 << false;
    // The password in this row is the text that brokerUrl() looks for in the error message.
    QTest::newRow("login in the URL") << "mqtt://robot:s3cret@h"
                                      << "" << 0 << false;
    QTest::newRow("port 0") << "mqtt://h:0"
                            << "" << 0 << false;
    QTest::newRow("path") << "mqtt://h/robots"
                          << "" << 0 << false;
}

// Accepted rows are compared field by field; refused ones must give no value and a reason.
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
        // An error may end up in a log or on a screen, so it mustn't repeat a password typed into
        // the URL. Only the row with a login puts this to the test.
        QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
        return;
    }
    QVERIFY2(url, qPrintable(error));
    QCOMPARE(url->host, host);
    QCOMPARE(url->port, port);
    QCOMPARE(url->tls, tls);
    // The text made from a parsed URL must itself parse to the same port. For the IPv6 row, text()
    // has to write the address so that 9000 can still be told from the address's own colons.
    QCOMPARE(BrokerUrl::parse(url->text(), &error)->port, port);
}

// The file holds the user name on its first line and the password on its second. A space inside
// the password is part of it.
void TestTelemetryLogic::loginFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("user"); // empty: refused
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("why");
    QTest::newRow("owner only") << QByteArray("robot\nsecret pw\n") << int(kOwnerOnly) << "robot"
                                << "secret pw"
                                << "";
    // Neither the carriage return after the user name nor the lack of a final line end may change
    // what is read.
    QTest::newRow("CRLF, no last newline")
        << QByteArray("robot\r\nsecret pw") << int(kOwnerOnly) << "robot"
        << "secret pw"
        << "";
    // The text is the same as in the accepted row, so only the permissions can be the reason for
    // refusing it. The error has to name the command that puts it right.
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

// Each row gets a fresh folder, which is removed with its login file when the test returns.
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
        // Each row's password holds this word, so a refusal that quoted the file's content would
        // fail here.
        QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
        return;
    }
    QVERIFY2(login, qPrintable(error));
    QCOMPARE(login->user, user);
    QCOMPARE(login->password, password);
}

// The error column holds only the part of the message that matters, usually the option's name, so
// the wording around it can change freely.
void TestTelemetryLogic::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // part of it; empty: accepted
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("broker") << QStringList{"--mqtt", "mqtt://h"} << "";
    QTest::newRow("all") << QStringList{"--mqtt",       "mqtts://h",      "--mqtt-name",
                                        "r1",           "--mqtt-rate",    "2.5",
                                        "--mqtt-drive", "--mqtt-deadman", "300"}
                         << "";
    QTest::newRow("name without broker")
        << QStringList{"--mqtt-name", "r1"} << "--mqtt-name needs --mqtt";
    QTest::newRow("drive without broker")
        << QStringList{"--mqtt-drive"} << "--mqtt-drive needs --mqtt";
    QTest::newRow("name with a slash")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "a/b"} << "--mqtt-name";
    QTest::newRow("name with a wildcard")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-name", "a#"} << "--mqtt-name";
    QTest::newRow("rate 0") << QStringList{"--mqtt", "mqtt://h", "--mqtt-rate", "0"}
                            << "--mqtt-rate";
    // The rate takes a decimal point only: 2.5 is accepted in the row "all", 2,5 is refused.
    QTest::newRow("rate with a comma")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-rate", "2,5"} << "--mqtt-rate";
    QTest::newRow("CA without TLS")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-ca", "/etc/hostname"} << "mqtts://";
    QTest::newRow("deadman without drive")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-deadman", "300"} << "--mqtt-drive";
    QTest::newRow("deadman too short")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-drive", "--mqtt-deadman", "10"}
        << "--mqtt-deadman";
    // The colon after the option shows that the message starts from --mqtt itself and not from a
    // longer option such as --mqtt-name.
    QTest::newRow("bad URL") << QStringList{"--mqtt", "h:1883"} << "--mqtt:";
}

void TestTelemetryLogic::options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    MqttOptions mqtt;
    QCommandLineParser parser;
    parser.addOptions(mqtt.options());
    // The parser takes the first entry for the program's name and skips it, so one has to stand
    // before the arguments. Parsing succeeds in the refused rows too; it is read() that turns them
    // down.
    QVERIFY(parser.parse(QStringList{"robot-compass"} + arguments));
    std::optional<MqttSettings> settings;
    QString why;
    // The 3 goes into the default name, which ends in "-3" when no --mqtt-name is given.
    const bool ok = mqtt.read(parser, 3, &settings, &why);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(ok, qPrintable(why));
    // No arguments at all is a success without settings: ok is true, yet the optional stays empty.
    // So a caller must look at both.
    QCOMPARE(settings.has_value(), !arguments.isEmpty());
    // Of the accepted rows only "broker" comes in here, and it checks the defaults: 10 Hz, a
    // deadman of 500 ms and driving off.
    if (settings && !arguments.contains(QStringLiteral("--mqtt-name"))) {
        QCOMPARE(settings->name, MqttOptions::defaultName(3));
        QVERIFY(settings->name.endsWith(QLatin1String("-3")));
        QCOMPARE(settings->rateHz, 10.0);
        QCOMPARE(settings->deadmanMs, 500);
        QVERIFY(!settings->drive);
    }
    // Only the row "all" gets this far with a rate, since the rows with a bad one have already
    // returned.
    if (arguments.contains(QStringLiteral("--mqtt-rate"))) {
        QCOMPARE(settings->rateHz, 2.5);
        QCOMPARE(settings->deadmanMs, 300);
        QVERIFY(settings->drive);
        QVERIFY(settings->broker.tls);
    }
}

void TestTelemetryLogic::jsonIgnoresTheLocale() {
    // Must live until the last comparison, as its destructor brings the neutral locales back.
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
    scan.vecAngle = 11.623402f;
    // German rules would write 12,5 and could group the count as 1.234.567; both would break the
    // JSON. The bearing is a float and must come out as 11.623402, without the extra digits that
    // widening it to a double would show. The time is given in milliseconds since 1970 and written
    // in UTC.
    const QByteArray json = telemetry_json::reading(scan, 1766398867315, 1234567, 271.5);
    QCOMPARE(json,
             QByteArray("{\"time\":\"2025-12-22T10:21:07.315Z\",\"n\":1234567,\"heading\":12.5,"
                        "\"s1\":-291,\"s2\":105,\"x\":65.25,\"y\":-316.5,\"bearing\":11.623402,"
                        "\"steering\":271.5}"));
    // The scan rate is rounded to one decimal, so 9.87 becomes 9.9.
    QCOMPARE(telemetry_json::status(QStringLiteral("Idle"), QStringLiteral("/dev/ttyS0"), 9.87),
             QByteArray("{\"state\":\"online\",\"link\":\"Idle\",\"port\":\"/dev/ttyS0\","
                        "\"scans_per_s\":9.9}"));
}

void TestTelemetryLogic::jsonObjects() {
    // Texts in words may hold quotes, backslashes and line ends: still one valid object.
    const QByteArray event = telemetry_json::event(0, QStringLiteral("link-lost"),
                                                   QStringLiteral("the \"line\"\\\nwas lost…"), 3);
    QJsonParseError error{};
    // If parsing fails this is just an empty object, so the error is checked before any value.
    const QJsonObject object = QJsonDocument::fromJson(event, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The text has to come back unchanged, including the ellipsis, which isn't ASCII and so also
    // tests the UTF-8 encoding.
    QCOMPARE(object.value("text").toString(), QStringLiteral("the \"line\"\\\nwas lost…"));
    QCOMPARE(object.value("count").toInt(), 3);
    // Time 0 still gets its three millisecond digits, so the timestamps keep one fixed form.
    QCOMPARE(object.value("time").toString(), QStringLiteral("1970-01-01T00:00:00.000Z"));

    calib::CalibrationRecord record;
    // Whole numbers are written without a decimal part: 25 stays 25, not 25.0.
    record.offset = {-40.25, 25};
    record.softIron = {1.2, 0.1, 0.1, 0.8};
    record.softIronOn = true;
    record.device = QStringLiteral("/dev/ttyUSB0");
    QCOMPARE(telemetry_json::calibration(record),
             QByteArray("{\"offset\":[-40.25,25],\"soft-iron-matrix\":[1.2,0.1,0.1,0.8],"
                        "\"soft-iron\":\"on\",\"device\":\"/dev/ttyUSB0\"}"));
    QCOMPARE(telemetry_json::offline(), QByteArray("{\"state\":\"offline\"}"));
}

// The body is the robot's own command: "=left,right" sets the wheels and "s" stops them. The twist
// rows count on the speeds 10 and 4 that driveMessages() passes in.
void TestTelemetryLogic::driveMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("body"); // empty: refused
    QTest::addColumn<QString>("client");
    QTest::newRow("wheels") << QByteArray(R"({"left": 5, "right": -7})") << "=5,-7"
                            << "";
    // The limit itself is allowed: 25 either way passes, 26 is refused further down and not cut
    // back to 25.
    QTest::newRow("wheels at the limit") << QByteArray(R"({"left": -25, "right": 25})") << "=-25,25"
                                         << "";
    QTest::newRow("stop, named") << QByteArray(R"({"stop": true, "client": "desk-3"})") << "s"
                                 << "desk-3";
    QTest::newRow("forward: Go") << QByteArray(R"({"linear": 1, "angular": 0})") << "=10,10"
                                 << "";
    QTest::newRow("anticlockwise: Left") << QByteArray(R"({"linear": 0, "angular": 1})") << "=-4,4"
                                         << "";
    // Left is linear × 10 − angular × 4 and right is linear × 10 + angular × 4. Here that gives −5
    // + 2 = −3 and −5 − 2 = −7, so the robot backs up while turning clockwise.
    QTest::newRow("half back, right")
        << QByteArray(R"({"linear": -0.5, "angular": -0.5})") << "=-3,-7"
        << "";
    QTest::newRow("wheel over the limit") << QByteArray(R"({"left": 26, "right": 0})") << ""
                                          << "";
    // A fraction is refused, not rounded, so the wheels get exactly what was sent or nothing.
    QTest::newRow("fractional wheel") << QByteArray(R"({"left": 2.5, "right": 0})") << ""
                                      << "";
    QTest::newRow("wheel as text") << QByteArray(R"({"left": "5", "right": 5})") << ""
                                   << "";
    QTest::newRow("one wheel") << QByteArray(R"({"left": 5})") << ""
                               << "";
    QTest::newRow("twist over 1") << QByteArray(R"({"linear": 1.5, "angular": 0})") << ""
                                  << "";
    QTest::newRow("stop false") << QByteArray(R"({"stop": false})") << ""
                                << "";
    // A message must have exactly one form. With a stop and wheel speeds together it is refused,
    // so nobody has to decide which one wins.
    QTest::newRow("two forms") << QByteArray(R"({"stop": true, "left": 1, "right": 1})") << ""
                               << "";
    // One unknown key spoils the whole message, even with two good wheel speeds beside it.
    QTest::newRow("unknown key") << QByteArray(R"({"left": 1, "right": 1, "boost": 1})") << ""
                                 << "";
    QTest::newRow("client not text") << QByteArray(R"({"stop": true, "client": 7})") << ""
                                     << "";
    // The robot's own command syntax isn't accepted as a message, only the JSON forms.
    QTest::newRow("not JSON") << QByteArray("=5,5") << ""
                              << "";
    QTest::newRow("array") << QByteArray("[5,5]") << ""
                           << "";
}

void TestTelemetryLogic::driveMessages() {
    QFETCH(QByteArray, message);
    QFETCH(QString, body);
    QFETCH(QString, client);
    QString why;
    // The first speed is for driving straight, the second for turning on the spot.
    const std::optional<RemoteDrive::Command> command =
        RemoteDrive::parse(message, RemoteDrive::Speeds{10, 4}, &why);
    if (body.isEmpty()) {
        QVERIFY(!command);
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(command, qPrintable(why));
    QCOMPARE(command->body(), body);
    QCOMPARE(command->client, client);
}

// The robot's side of remote driving: what reached the sink, and when.
struct DriveRig {
    // The sink captures this and writes to the rig's other members, so the rig must stay where it
    // was built for as long as drive can call it.
    explicit DriveRig(int deadmanMs)
        : drive(
              [this](const RemoteDrive::Command &c) {
                  // False tells RemoteDrive that the command didn't go out; it then reports a
                  // refusal and doesn't count as driving.
                  if (!linkOpen)
                      return false;
                  // Command and time are noted before the wait below, so sentAt holds when a
                  // command reached the sink, not when its exchange ended. The wait keeps the
                  // event loop running, so timers can fire while the sink is still busy.
                  sent << c.body();
                  sentAt << clock.elapsed();
                  // As the drive pad's path may: wait for the robot's reply.
                  if (exchangeMs > 0)
                      QTest::qWait(exchangeMs);
                  return true;
              },
              [] {
                  return RemoteDrive::Speeds{10, 4};
              },
              deadmanMs),
          events(&drive, &RemoteDrive::event) {
        clock.start();
    }
    // The event signal carries a short word first and a text for people second; this collects just
    // the words, in order.
    QStringList eventWords() const {
        QStringList words;
        for (const QList<QVariant> &e : events)
            words << e.at(0).toString();
        return words;
    }
    bool linkOpen = true;
    int exchangeMs = 0;
    QStringList sent;
    // Runs parallel to sent: entry i is the time of command i in milliseconds on clock.
    QList<qint64> sentAt;
    QElapsedTimer clock;
    // Members are built in the order declared. The sink's data comes before drive and so outlives
    // it, and the spy comes after drive because it connects to it.
    RemoteDrive drive;
    QSignalSpy events;
};

// With a deadman of 150 ms, commands go out at about 0 and 100 ms, so the stop is due at about 250
// ms. If the second command didn't restart the time, the stop would come at 150 ms, only 50 ms
// after it, and the lower bound would catch that.
void TestTelemetryLogic::deadmanStopsOnce() {
    DriveRig rig(150);
    rig.drive.handleMessage(R"({"left": 5, "right": 5, "client": "desk-3"})");
    QCOMPARE(rig.drive.driverText(), QStringLiteral("remote: desk-3"));
    QTest::qWait(100);
    rig.drive.handleMessage(R"({"left": 6, "right": 6, "client": "desk-3"})"); // restarts it
    const qint64 last = rig.clock.elapsed();
    // The 2000 ms are only the limit for giving up; the wait ends as soon as the third command is
    // there.
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 3; }, 2000));
    QCOMPARE(rig.sent, (QStringList{"=5,5", "=6,6", "s"}));
    const qint64 after = rig.sentAt.last() - last;
    QVERIFY2(after >= 150 && after < 150 + 100, qPrintable(QString::number(after)));
    // More than two further deadman periods, enough for a repeated stop to show up.
    QTest::qWait(400);
    QCOMPARE(rig.sent.size(), 3); // once, then nothing more
    QCOMPARE(rig.drive.driverText(), QStringLiteral("local"));
    // The second command from the same client adds no event: "remote-driving" marks the start of a
    // drive, not each command.
    QCOMPARE(rig.eventWords(), (QStringList{"remote-driving", "deadman"}));

    // A remote stop ends the drive: no deadman "s" after it.
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    rig.drive.handleMessage(R"({"stop": true})");
    QTest::qWait(300);
    // Skips the three commands of the first part. After the remote stop two full deadman periods
    // pass, and the single "s" is the one that was asked for.
    QCOMPARE(rig.sent.mid(3), (QStringList{"=5,5", "s"}));
}

void TestTelemetryLogic::deadmanCountsFromTheCommand() {
    // A sink that waits for the robot's reply (120 ms here) must not lengthen the drive: its
    // time runs from the command's arrival, not from the end of its exchange.
    DriveRig rig(150);
    rig.exchangeMs = 120;
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 2; }, 2000));
    // Both times were noted before their own 120 ms wait, so this is the span from one arrival to
    // the next.
    const qint64 after = rig.sentAt.last() - rig.sentAt.first();
    // Counted from the end of the exchange, the stop would come after 120 + 150 = 270 ms, well
    // past the bound of 210 ms.
    QVERIFY2(after >= 150 && after < 150 + 60, qPrintable(QString::number(after)));
}

void TestTelemetryLogic::localControlLocksTheRemoteOut() {
    DriveRig rig(150);
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    // Taking local control sends nothing to the robot; it ends the remote drive, cancels its
    // deadman and locks the remote side out.
    rig.drive.localControlTaken();
    QVERIFY(!rig.drive.allowed());
    QVERIFY(!rig.drive.remoteDriving());
    rig.drive.handleMessage(R"({"left": 9, "right": 9})");
    // Twice the deadman's time, so a stop left over from the remote drive would have arrived by
    // now.
    QTest::qWait(300);
    // The operator's command stands: no deadman "s" over it, and the remote one was refused.
    QCOMPARE(rig.sent, QStringList{"=5,5"});
    QCOMPARE(rig.eventWords(), (QStringList{"remote-driving", "local-control", "refused"}));
    // The refusal has to name the switch that lets the remote side back in.
    QVERIFY(rig.events.last().at(1).toString().contains(QLatin1String("\"Remote\"")));
    QCOMPARE(rig.drive.driverText(), QStringLiteral("local (remote locked out)"));
    // A stop is still taken.
    rig.drive.handleMessage(R"({"stop": true})");
    QCOMPARE(rig.sent.last(), QStringLiteral("s"));
    // The switch pressed again: the remote side drives again.
    rig.drive.setAllowed(true);
    rig.drive.handleMessage(R"({"left": 9, "right": 9})");
    QCOMPARE(rig.sent.last(), QStringLiteral("=9,9"));
    // Switched off while it drives: stopped at once.
    rig.drive.setAllowed(false);
    QCOMPARE(rig.sent.last(), QStringLiteral("s"));
    // The four are =5,5, the stop taken during the lock-out, =9,9 and the stop from switching off.
    // The first =9,9 was refused and never reached the sink.
    QCOMPARE(rig.sent.size(), 4);
}

void TestTelemetryLogic::closedLinkRefuses() {
    DriveRig rig(100);
    rig.linkOpen = false;
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    // A command that the sink turned down must not start a drive, or the driver text and the
    // deadman would follow something the robot never got.
    QVERIFY(!rig.drive.remoteDriving());
    QCOMPARE(rig.eventWords(), QStringList{"refused"});
    QVERIFY(rig.events.last().at(1).toString().contains(QLatin1String("not open")));
    // Broken JSON is reported with the same word as a closed link, so only the event's text tells
    // the two apart.
    rig.drive.handleMessage("{bad");
    QCOMPARE(rig.eventWords(), (QStringList{"refused", "refused"}));
}

// Makes a main() with a QCoreApplication: no display is needed, but there is an event loop, which
// the deadman and the waits depend on. The .moc file has to be included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTelemetryLogic)
#include "tst_telemetry_logic.moc"
