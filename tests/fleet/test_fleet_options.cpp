// --fleet and its companions as the command line reads them: what goes with it and what not
// (a robot's run has no place in the view; the page never without a login), the view's
// defaults, the page's address; --mqtt-ha beside --mqtt. A login file that others may read is
// refused without showing its password.
#include "command_line.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString writeLogin(const QTemporaryDir &dir, const char *name, const QByteArray &text,
                   QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    file.close();
    file.setPermissions(permissions);
    return path;
}

} // namespace

class TestFleetOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void theView();
    void thePage();
    void homeAssistant();

private:
    CommandLine::Result parse(QStringList arguments) {
        arguments.prepend(QStringLiteral("robot-compass"));
        for (QString &a : arguments)
            a.replace(QLatin1String("SHAREDKEY"), dir_.filePath(QStringLiteral("open.key")))
                .replace(QLatin1String("AUTH"), auth_)
                .replace(QLatin1String("OPEN"), open_)
                .replace(QLatin1String("CERT"), cert_)
                .replace(QLatin1String("KEY"), key_);
        return CommandLine().parse(arguments);
    }
    QTemporaryDir dir_;
    QString auth_, open_, cert_, key_;
};

void TestFleetOptions::initTestCase() {
    auth_ = writeLogin(dir_, "auth", "teacher\nhunter2-secret\n");
    open_ = writeLogin(dir_, "open", "teacher\nhunter2-secret\n",
                       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Only looked at for being there and who may read them; the server's test uses real ones.
    cert_ = writeLogin(dir_, "page.crt", "-----BEGIN CERTIFICATE-----\n",
                       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    key_ = writeLogin(dir_, "page.key", "-----BEGIN PRIVATE KEY-----\n");
    writeLogin(dir_, "open.key", "-----BEGIN PRIVATE KEY-----\n",
               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

void TestFleetOptions::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    const QString url = QStringLiteral("mqtt://localhost");
    QTest::newRow("a bad URL") << QStringList{"--fleet", "http://x"} << "--fleet: ";
    QTest::newRow("with a robot's port")
        << QStringList{"--fleet", url, "--start", "1"} << "--start belongs to a robot's run";
    QTest::newRow("with --mqtt") << QStringList{"--fleet", url, "--mqtt", url}
                                 << "--mqtt belongs to a robot's run";
    QTest::newRow("with --mqtt-drive")
        << QStringList{"--fleet", url, "--mqtt-drive"} << "--mqtt-drive belongs";
    QTest::newRow("the page alone")
        << QStringList{"--fleet-http", "8080"} << "--fleet-http needs --fleet URL";
    QTest::newRow("an address alone")
        << QStringList{"--fleet", url, "--fleet-http-address", "0.0.0.0"}
        << "--fleet-http-address needs --fleet-http PORT";
    QTest::newRow("the page without a login") << QStringList{"--fleet", url, "--fleet-http", "8080"}
                                              << "--fleet-http needs --fleet-http-auth";
    QTest::newRow("a port out of range")
        << QStringList{"--fleet", url, "--fleet-http", "70000", "--fleet-http-auth", "AUTH"}
        << "is not a port";
    QTest::newRow("not an address")
        << QStringList{"--fleet",           url,    "--fleet-http",         "8080",
                       "--fleet-http-auth", "AUTH", "--fleet-http-address", "lab.example"}
        << "is not an IP address";
    const QStringList page{"--fleet", url, "--fleet-http", "8080", "--fleet-http-auth", "AUTH"};
    QTest::newRow("another address without HTTPS")
        << (page + QStringList{"--fleet-http-address", "192.168.4.2"})
        << "needs --fleet-http-cert and --fleet-http-key";
    QTest::newRow("a certificate without its key")
        << (page + QStringList{"--fleet-http-cert", "CERT"}) << "go together";
    QTest::newRow("a key others may read")
        << (page + QStringList{"--fleet-http-cert", "CERT", "--fleet-http-key", "SHAREDKEY"})
        << "chmod 600";
    QTest::newRow("HTTPS without the page")
        << QStringList{"--fleet", url, "--fleet-http-cert", "CERT"} << "needs --fleet-http PORT";
    QTest::newRow("a page login others may read")
        << QStringList{"--fleet", url, "--fleet-http", "8080", "--fleet-http-auth", "OPEN"}
        << "chmod 600";
    QTest::newRow("a broker login others may read")
        << QStringList{"--fleet", url, "--mqtt-auth", "OPEN"} << "chmod 600";
    QTest::newRow("a name with a wildcard")
        << QStringList{"--fleet", url, "--mqtt-name", "a+b"} << "--mqtt-name";
    QTest::newRow("--mqtt-ha without --mqtt")
        << QStringList{"--mqtt-ha"} << "--mqtt-ha needs --mqtt";
}

void TestFleetOptions::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine::Result result = parse(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, CommandLine::kUsageError);
    QVERIFY2(result.err.contains(error), qPrintable(result.err));
    QVERIFY(!result.err.contains(QLatin1String("hunter2")));
}

void TestFleetOptions::theView() {
    const CommandLine::Result result =
        parse({"--fleet", "mqtts://broker.lab", "--mqtt-auth", "AUTH"});
    QVERIFY2(!result.finished, qPrintable(result.err));
    QVERIFY(result.options.fleet);
    QVERIFY(!result.options.mqtt); // no robot's connection of its own
    const FleetSettings &fleet = *result.options.fleet;
    QCOMPARE(fleet.view.broker.text(), QStringLiteral("mqtts://broker.lab:8883"));
    QCOMPARE(fleet.view.login->user, QStringLiteral("teacher"));
    QVERIFY(fleet.view.name.startsWith(QLatin1String("fleet-")));
    QCOMPARE(fleet.httpPort, -1);
    QCOMPARE(parse({"--fleet", "mqtt://b", "--mqtt-name", "room-4"}).options.fleet->view.name,
             QStringLiteral("room-4"));
}

void TestFleetOptions::thePage() {
    const CommandLine::Result local =
        parse({"--fleet", "mqtt://b", "--fleet-http", "8080", "--fleet-http-auth", "AUTH"});
    QVERIFY2(!local.finished, qPrintable(local.err));
    QCOMPARE(local.options.fleet->httpPort, 8080);
    // Only this machine, unless told.
    QCOMPARE(local.options.fleet->httpAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(local.options.fleet->httpLogin->password, QStringLiteral("hunter2-secret"));
    const CommandLine::Result wide =
        parse({"--fleet", "mqtt://b", "--fleet-http", "8080", "--fleet-http-auth", "AUTH",
               "--fleet-http-address", "192.168.4.2", "--fleet-http-cert", "CERT",
               "--fleet-http-key", "KEY"});
    QVERIFY2(!wide.finished, qPrintable(wide.err));
    QCOMPARE(wide.options.fleet->httpAddress, QHostAddress(QStringLiteral("192.168.4.2")));
    QCOMPARE(wide.options.fleet->httpCert, cert_);
    QCOMPARE(wide.options.fleet->httpKey, key_);
}

void TestFleetOptions::homeAssistant() {
    const CommandLine::Result with = parse({"--mqtt", "mqtt://b", "--mqtt-ha"});
    QVERIFY2(!with.finished, qPrintable(with.err));
    QVERIFY(with.options.mqtt->homeAssistant);
    QVERIFY(!parse({"--mqtt", "mqtt://b"}).options.mqtt->homeAssistant);
}

QTEST_GUILESS_MAIN(TestFleetOptions)
#include "test_fleet_options.moc"
