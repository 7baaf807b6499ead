/*
 * Runs mosquitto as a child process for the tests and drives its command-line clients against it.
 * start() first writes config, certificates and logins into the scratch folder, then launches the
 * broker and waits on its log. A readyRead handler gathers that log, and start() and
 * MqttWatch::ready() both search it, so they wait with QTest::qWaitFor, which keeps events going.
 * The port is picked once per object, so addresses given out earlier stay valid after a kill and a
 * new start.
 */
#include "mqtt_broker.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

bool writeText(const QString &path, const QByteArray &text, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// A client run to its end with the event loop running meanwhile: the broker's log (every
// message, read from its pipe by the event loop) would otherwise fill the pipe and stop the
// broker in the middle of a flood.
bool runClient(QProcess &process, const QString &program, const QStringList &arguments) {
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that failed to start is NotRunning too, so the wait below would take it for one
    // that had ended.
    if (!process.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished(5000);
        qWarning("%s did not end", qPrintable(program));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// Each name needs its own section in the ACL text of writeConfig(): a user without one can log in
// but reaches no topic.
const char *const kUsers[] = {"robot", "driver", "teacher", "viewer"};

} // namespace

MqttBroker::MqttBroker(Options options) : options_(options) {
    QTcpServer probe;
    // Port 0 lets the system choose a free one; the probe closes when the constructor returns,
    // which leaves the port to mosquitto.
    probe.listen(QHostAddress::LocalHost, 0);
    port_ = probe.serverPort();
}

// Ends the broker while the other members still live: log_ is destroyed before process_, and the
// readyRead handler appends to it.
MqttBroker::~MqttBroker() {
    kill();
}

QString MqttBroker::url() const {
    return QStringLiteral("%1://localhost:%2")
        .arg(options_.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"))
        .arg(port_);
}

bool MqttBroker::writeConfig() {
    QByteArray config = "persistence false\nlog_dest stderr\n";
    // MqttWatch::ready() looks for SUBACK lines, which mosquitto logs as debug output: they appear
    // with "all" but not with the four types of the shorter list.
    config += options_.packetLog
                  ? "log_type all\n"
                  : "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    // 0 would mean "no limit" but, with max_queued_bytes 0, drops every QoS 0 message on
    // Debian's 2.0.11, hence a number no test reaches.
    if (options_.keepEveryMessage)
        config += "max_queued_messages 10000000\n";
    // Run as root, mosquitto would become the user "mosquitto", who cannot read this folder.
    if (const passwd *me = getpwuid(geteuid()))
        config += "user " + QByteArray(me->pw_name) + "\n";
    config += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
    if (options_.tls) {
        if (!makeCertificates())
            return false;
        config += "cafile " + QFile::encodeName(caFile()) + "\n";
        config += "certfile " + QFile::encodeName(path(QStringLiteral("server.crt"))) + "\n";
        config += "keyfile " + QFile::encodeName(path(QStringLiteral("server.key"))) + "\n";
    }
    if (options_.logins) {
        const QString passwords = path(QStringLiteral("passwords"));
        // Made anew at each start, so that users added since the last one get in; with the old
        // file gone, the first user below creates it.
        QFile::remove(passwords);
        QList<QByteArray> users(std::begin(kUsers), std::end(kUsers));
        for (const User &extra : std::as_const(extraUsers_))
            users << extra.name;
        for (const QByteArray &user : std::as_const(users)) {
            QStringList arguments{QStringLiteral("-b")};
            // -c creates the file and would overwrite an existing one, so only the first user,
            // "robot", gets it; "driver" and the rest are added.
            if (!QFile::exists(passwords))
                arguments << QStringLiteral("-c");
            arguments << passwords << QString::fromLatin1(user)
                      << QString::fromLatin1(user) + QStringLiteral("-pw");
            if (!run(QStringLiteral("mosquitto_passwd"), arguments))
                return false;
        }
        // Topic lines belong to the user line above them. "+" stands for one level, so
        // "robot-compass/+/stop" covers both robot-compass/r1/stop and robot-compass/all/stop,
        // while "#" takes in everything below.
        QByteArray acl =
            "user robot\ntopic write robot-compass/#\ntopic read robot-compass/+/drive\n"
            "topic read robot-compass/+/status\ntopic read robot-compass/+/stop\n"
            "topic read robot-compass/+/hold\ntopic read robot-compass/+/identify\n"
            "user driver\ntopic write robot-compass/+/drive\ntopic read robot-compass/#\n"
            "user teacher\ntopic write robot-compass/+/stop\ntopic write robot-compass/+/hold\n"
            "topic write robot-compass/+/identify\ntopic read robot-compass/#\n"
            "user viewer\ntopic read robot-compass/#\n";
        // The acl text goes in as it stands, so it must end with a newline or the next user's line
        // would run into it.
        for (const User &extra : std::as_const(extraUsers_))
            acl += "user " + extra.name + "\n" + extra.acl;
        if (!writeText(path(QStringLiteral("acl")), acl, QFile::ReadOwner | QFile::WriteOwner))
            return false;
        config += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) +
                  "\nacl_file " + QFile::encodeName(path(QStringLiteral("acl"))) + "\n";
    } else {
        // Has to be said: mosquitto 2 by default turns anonymous clients away on a configured
        // listener.
        config += "allow_anonymous true\n";
    }
    return writeText(path(QStringLiteral("mosquitto.conf")), config,
                     QFile::ReadOwner | QFile::WriteOwner);
}

// Makes a self-signed CA, then a server key with a signing request, then has the CA sign that
// request; the first step to fail stops the chain.
bool MqttBroker::makeCertificates() {
    // The CA is kept across restarts, so a client that loaded caFile() earlier still accepts the
    // broker.
    if (QFile::exists(caFile()))
        return true;
    // Clients compare the host with the subjectAltName, and openssl x509 takes the extensions from
    // this file, not from the request.
    const QString ext = path(QStringLiteral("server.ext"));
    writeText(ext, "subjectAltName=DNS:localhost,IP:127.0.0.1\n",
              QFile::ReadOwner | QFile::WriteOwner);
    return run(QStringLiteral("openssl"),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=robot-compass test CA", "-keyout", path("ca.key"), "-out", caFile()}) &&
           run(QStringLiteral("openssl"),
               {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
                path("server.key"), "-out", path("server.csr")}) &&
           run(QStringLiteral("openssl"),
               {"x509", "-req", "-in", path("server.csr"), "-CA", caFile(), "-CAkey",
                path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
                path("server.crt")});
}

bool MqttBroker::start() {
    kill();
    if (!writeConfig())
        return false;
    // A " running" left from an earlier start would end the wait below at once.
    log_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process_.get(), &QProcess::readyRead, [this] { log_ += process_->readAll(); });
    // Debian puts the broker in /usr/sbin, which a user's PATH may lack.
    QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (program.isEmpty())
        program =
            QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {"/usr/sbin", "/sbin"});
    process_->start(program, {"-c", path(QStringLiteral("mosquitto.conf"))});
    process_->waitForStarted(5000);
    // Also ends when the broker dies, so that a bad config is reported at once and not after 10 s;
    // running() then tells the two cases apart.
    const bool listening =
        QTest::qWaitFor([this] { return log_.contains(" running") || !running(); }, 10000);
    if (!listening || !running()) {
        qWarning("mosquitto did not start (%s): %s", qPrintable(process_->errorString()),
                 log_.constData());
        return false;
    }
    return true;
}

// Sends SIGKILL, which ends a paused broker too and leaves no time for a goodbye to clients. log_
// is kept, so log() can be read until the next start().
void MqttBroker::kill() {
    if (!process_)
        return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

// The stopped broker's sockets stay open in the kernel, so clients meet silence, not a closed
// connection. Without "::" the member kill() would hide the system call.
void MqttBroker::pause() {
    if (process_)
        ::kill(static_cast<pid_t>(process_->processId()), SIGSTOP);
}

void MqttBroker::resume() {
    if (process_)
        ::kill(static_cast<pid_t>(process_->processId()), SIGCONT);
}

QString MqttBroker::authFile(const QString &user) const {
    const QString file = path(user + QStringLiteral(".auth"));
    writeText(file, (user + QStringLiteral("\n") + user + QStringLiteral("-pw\n")).toUtf8(),
              QFile::ReadOwner | QFile::WriteOwner);
    return file;
}

QStringList MqttBroker::clientArguments(const QString &user) const {
    QStringList arguments{QStringLiteral("-h"), QStringLiteral("localhost"), QStringLiteral("-p"),
                          QString::number(port_)};
    if (options_.tls)
        arguments << QStringLiteral("--cafile") << caFile();
    if (!user.isEmpty())
        arguments << QStringLiteral("-u") << user << QStringLiteral("-P")
                  << user + QStringLiteral("-pw");
    return arguments;
}

// Returns before the subscription exists; a test calls ready() before it publishes, or a message
// that is not retained may be missed.
MqttWatch::MqttWatch(const MqttBroker &broker, const QString &filter, const QString &user)
    : broker_(broker) {
    // A number per watch keeps the ids apart: ready() finds its line by the id, and a broker drops
    // a client when another connects with the same id.
    static int watches = 0;
    id_ = QStringLiteral("watch-%1").arg(++watches);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { out_ += process_.readAllStandardOutput(); });
    process_.start(QStringLiteral("mosquitto_sub"), broker.clientArguments(user)
                                                        << QStringLiteral("-i") << id_
                                                        << QStringLiteral("-v")
                                                        << QStringLiteral("-t") << filter);
}

MqttWatch::~MqttWatch() {
    process_.kill();
    process_.waitForFinished(5000);
}

bool MqttWatch::ready() {
    // The broker's log says when; mosquitto_sub itself says nothing.
    return QTest::qWaitFor(
        [this] { return broker_.log().contains("Sending SUBACK to " + id_.toUtf8()); }, 10000);
}

// Parses the whole output afresh at each call. Lines without one of the two prefixes, such as the
// later lines of a payload with line breaks, are skipped.
QList<std::pair<QString, QByteArray>> MqttWatch::messages() const {
    QList<std::pair<QString, QByteArray>> found;
    for (const QByteArray &line : out_.split('\n')) {
        if (!line.startsWith("robot-compass/") && !line.startsWith("homeassistant/"))
            continue;
        const qsizetype space = line.indexOf(' ');
        found.append(
            {QString::fromUtf8(line.left(space)), space < 0 ? QByteArray() : line.mid(space + 1)});
    }
    return found;
}

QList<QByteArray> MqttWatch::payloads(const QString &topic) const {
    QList<QByteArray> found;
    for (const auto &[t, payload] : messages())
        if (t == topic)
            found << payload;
    return found;
}

// Cuts the closing brace and puts the new member before another one: {"left":5} becomes {"left":5,
// "time": 1000} at time 1000. The object must have a member already, as the comma is added
// regardless.
QByteArray stampedNow(const QByteArray &json) {
    QByteArray stamped = json.trimmed();
    stamped.chop(1);
    return stamped + ", \"time\": " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "}";
}

bool mqttPublish(const MqttBroker &broker, const QString &topic, const QByteArray &payload,
                 const QString &user) {
    QProcess process;
    return runClient(process, QStringLiteral("mosquitto_pub"),
                     broker.clientArguments(user)
                         << QStringLiteral("-t") << topic << QStringLiteral("-m")
                         << QString::fromUtf8(payload));
}

bool mqttRetain(const MqttBroker &broker, const QString &topic, const QByteArray &payload,
                const QString &user) {
    QStringList arguments = broker.clientArguments(user)
                            << QStringLiteral("-r") << QStringLiteral("-t") << topic;
    // -n sends an empty message, which together with -r deletes the retained one.
    if (payload.isEmpty())
        arguments << QStringLiteral("-n");
    else
        arguments << QStringLiteral("-m") << QString::fromUtf8(payload);
    QProcess process;
    return runClient(process, QStringLiteral("mosquitto_pub"), arguments);
}

bool mqttPublishLines(const MqttBroker &broker, const QString &topic,
                      const QList<QByteArray> &lines, const QString &user) {
    // From a file: the lines go out as fast as mosquitto_pub reads them.
    QTemporaryFile input;
    if (!input.open())
        return false;
    // The newline ends a message, so a line must hold none itself: "a\nb" would go out as two.
    for (const QByteArray &line : lines)
        input.write(line + '\n');
    // Flushes the lines before the client opens the file; the file itself stays until input is
    // destroyed, after process.
    input.close();
    QProcess process;
    process.setStandardInputFile(input.fileName());
    return runClient(process, QStringLiteral("mosquitto_pub"),
                     broker.clientArguments(user)
                         << QStringLiteral("-t") << topic << QStringLiteral("-l"));
}
