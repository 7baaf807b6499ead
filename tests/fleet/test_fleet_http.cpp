// The fleet view's web page in a real browser (Debian's chromium, headless, driven through
// its DevTools protocol with real mouse and key events), against a real mosquitto with an
// ACL: the robots appear live; the buttons do nothing before a login, a wrong password is
// refused, the right one makes Stop, Hold and Space ("Stop all") reach the broker; the
// password is never in the page. And without a browser: a WebSocket from another origin is
// turned away, and commands before a login are refused.
#include "fleet_http_server.h"
#include "fleet_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSocket>

namespace {

// The login for the page itself, apart from the broker's "teacher" user that the commander
// connects with. The password is distinctive enough that finding it in the page's HTML can't be a
// chance match.
const BrokerLogin kPageLogin{QStringLiteral("teach"), QStringLiteral("page-secret-42")};

// Chromium, headless, with its DevTools endpoint on a free port.
class Browser {
public:
    // Works in stages, each needing the one before: start Chromium, read its port, find the page's
    // target, connect to that target. It returns false at the first stage that fails, so call()
    // and what builds on it need a true result first.
    bool start(const QString &url, const QStringList &extra = {}) {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty()) {
            qWarning("no chromium");
            return false;
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A fresh profile folder keeps this instance apart from a Chromium already running under
        // the same account, and is where the port file is looked for. The window size matters to
        // click(), which does not scroll.
        QStringList arguments{"--headless",
                              "--no-sandbox",
                              "--disable-gpu",
                              "--remote-debugging-port=0",
                              "--remote-allow-origins=*",
                              "--no-first-run",
                              "--window-size=1366,768",
                              "--user-data-dir=" + profile_.path()};
        process_.start(chromium, arguments << extra << url);
        // It says where it listens in its profile folder.
        const QString portFile = profile_.filePath(QStringLiteral("DevToolsActivePort"));
        // Waits for content, not just for the file to exist, as an empty file would give port 0.
        if (!QTest::qWaitFor([&] { return QFile(portFile).size() > 0; }, 30000))
            return false;
        QFile file(portFile);
        file.open(QIODevice::ReadOnly);
        // The first line holds the port. Port 0 was asked for, so the number actually chosen can
        // be learnt only here.
        const int port = file.readLine().trimmed().toInt();
        // The page's own target, to talk to.
        QString target;
        (void)QTest::qWaitFor(
            [&] {
                // Made anew for each attempt. The reply is a child of the manager, so it is freed
                // with it on the early return too.
                QNetworkAccessManager net;
                QNetworkReply *reply = net.get(QNetworkRequest(
                    QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port))));
                // A refused connection counts as finished as well. Its empty body parses to an
                // empty array, no target is found, and the outer wait tries again.
                if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
                    return false;
                // The list can hold targets other than pages, hence the check of the type. The
                // address is compared by its start because the browser may show it with a slash
                // added at the end.
                for (const QJsonValue &t : QJsonDocument::fromJson(reply->readAll()).array())
                    if (t[QLatin1String("type")] == QLatin1String("page") &&
                        t[QLatin1String("url")].toString().startsWith(url))
                        target = t[QLatin1String("webSocketDebuggerUrl")].toString();
                reply->deleteLater();
                return !target.isEmpty();
            },
            20000);
        if (target.isEmpty())
            return false;
        // Connected before open(), so that no message is missed. Answers carry the id of their
        // request; events carry none and are dropped.
        QObject::connect(&devtools_, &QWebSocket::textMessageReceived, [this](const QString &m) {
            const QJsonObject answer = QJsonDocument::fromJson(m.toUtf8()).object();
            if (answer.contains(QLatin1String("id")))
                answers_.insert(answer.value(QLatin1String("id")).toInt(), answer);
        });
        devtools_.open(QUrl(target));
        return QTest::qWaitFor([&] { return devtools_.state() == QAbstractSocket::ConnectedState; },
                               10000);
    }
    // Waits for the process to end before the members go, because the profile folder it uses is
    // deleted with them.
    ~Browser() {
        devtools_.close();
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Sends one DevTools command and keeps the event loop running until the answer with its id is
    // in. After 10 seconds without one it warns and returns an empty object, so the caller's own
    // check has to fail the test.
    QJsonObject call(const QString &method, const QJsonObject &params = {}) {
        const int id = ++lastId_;
        devtools_.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
                .toJson(QJsonDocument::Compact)));
        if (!QTest::qWaitFor([&] { return answers_.contains(id); }, 10000))
            qWarning("no answer to %s", qPrintable(method));
        return answers_.take(id);
    }
    // A script's value in the page.
    QJsonValue eval(const QString &expression) {
        // The value lies two results deep:
        // {"id":3,"result":{"result":{"type":"boolean","value":true}}}. returnByValue makes an
        // object, such as the point click() asks for, come back as JSON and not as a handle. If a
        // level is missing, the value is undefined.
        return call(QStringLiteral("Runtime.evaluate"),
                    {{"expression", expression}, {"returnByValue", true}})
            .value(QLatin1String("result"))
            .toObject()
            .value(QLatin1String("result"))
            .toObject()
            .value(QLatin1String("value"));
    }
    // Evaluates the expression again and again, so it must change nothing in the page. It must
    // also give a real boolean, since toBool() takes a number or a string for false; hence "length
    // === 1" and not just "length". An expression that throws because its element is not there yet
    // counts as false and is tried again.
    bool waitFor(const QString &expression, int ms = 10000) {
        return QTest::qWaitFor([&] { return eval(expression).toBool(); }, ms);
    }
    // A real click: the mouse pressed and released over the element's middle.
    void click(const QString &selector) {
        // The point is in viewport coordinates, which the mouse events take too: an element at x
        // 100 and 40 wide is clicked at x 120. It must lie inside the window.
        const QJsonObject box =
            eval(QStringLiteral("(() => { const r = document.querySelector(%1)"
                                ".getBoundingClientRect(); return {x: r.x + r.width / 2, "
                                "y: r.y + r.height / 2}; })()")
                     .arg(quoted(selector)))
                .toObject();
        // Both halves are needed for a click event. call() waits for each answer, so the press is
        // dealt with before the release is sent.
        for (const char *type : {"mousePressed", "mouseReleased"})
            call(QStringLiteral("Input.dispatchMouseEvent"), {{"type", type},
                                                              {"x", box["x"]},
                                                              {"y", box["y"]},
                                                              {"button", "left"},
                                                              {"clickCount", 1}});
    }
    // The click gives the field the focus, and the text then goes in at the caret. Text already
    // there stays, so a field to be filled anew has to be emptied first.
    void type(const QString &selector, const QString &text) {
        click(selector);
        call(QStringLiteral("Input.insertText"), {{"text", text}});
    }
    // No element is named: the key goes to whatever has the focus, which the caller must see to.
    void key(const char *code, const char *key, int keyCode) {
        for (const char *type : {"keyDown", "keyUp"})
            call(
                QStringLiteral("Input.dispatchKeyEvent"),
                {{"type", type}, {"code", code}, {"key", key}, {"windowsVirtualKeyCode", keyCode}});
    }
    // Makes a script literal of the text, with quotes and backslashes escaped. QJsonDocument takes
    // only an array or an object at the top, so the text is wrapped and the brackets cut off
    // again: .stop becomes [".stop"], then ".stop".
    static QString quoted(const QString &text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }

private:
    // Declared before process_, so it is destroyed after it.
    QTemporaryDir profile_;
    QProcess process_;
    QWebSocket devtools_;
    // Answers by request id, kept until the call() that waits for them takes them out.
    QHash<int, QJsonObject> answers_;
    int lastId_ = 0;
};

} // namespace

// Each test builds its own broker, commander and server, and judges commands by what a "viewer" on
// the broker receives, not only by what the page shows. These objects are built in the test's own
// thread, so waits on them have to keep its event loop running, as QTest::qWaitFor does.
class TestFleetHttp : public QObject {
    Q_OBJECT
private slots:
    void pageInTheBrowser();
    void overHttps();
    void webSocketChecked();
};

void TestFleetHttp::pageInTheBrowser() {
    FleetBrokerRig rig;
    QVERIFY(rig.broker.start());
    // Watching starts before any command can be sent, so a later empty list means that none
    // arrived. The filter takes in robot-compass/all/stop too, with "all" in the robot's place.
    MqttWatch watch(rig.broker, QStringLiteral("robot-compass/+/+"), QStringLiteral("viewer"));
    QVERIFY(watch.ready());
    rig.addRobot(QStringLiteral("r1"));
    auto commander = rig.view(QStringLiteral("teacher"));
    FleetHttpServer server(*commander, kPageLogin);
    QString error;
    QVERIFY2(server.listen(QHostAddress::LocalHost, 0, &error), qPrintable(error));
    QVERIFY(FleetBrokerRig::rightsKnown(*commander));

    Browser browser;
    QVERIFY(browser.start(server.url()));
    QVERIFY(browser.waitFor("document.querySelectorAll('.tile').length === 1"));
    // "good" is the calibration in the status that addRobot() publishes.
    QVERIFY(browser.waitFor("document.querySelector('.tile .calibration').textContent === "
                            "'calibration: good'"));
    QCOMPARE(browser.eval("document.querySelector('.tile .name').textContent").toString(),
             QStringLiteral("r1"));
    // The rig's reading has heading 0 and bearing 90, so this also shows that the needle follows
    // the bearing.
    QVERIFY(browser.waitFor(
        "document.querySelector('.tile .needle').getAttribute('transform') === 'rotate(90.0)'"));
    // Live: a robot that comes later appears by itself.
    rig.addRobot(QStringLiteral("r0"));
    QVERIFY(browser.waitFor("document.querySelectorAll('.tile').length === 2"));
    // r0 was added second but stands first, so the tiles are not in order of arrival.
    QCOMPARE(browser.eval("document.querySelector('.tile .name').textContent").toString(),
             QStringLiteral("r0"));

    // Before a login nothing works, Space neither.
    QVERIFY(browser.eval("document.querySelector('#stopAll').disabled").toBool());
    QVERIFY(browser.eval("document.querySelector('.tile .stop').disabled").toBool());
    // Whether this Space sent anything is checked further down, on the broker, once the login has
    // gone through.
    browser.key("Space", " ", 32);
    browser.type("#user", "teach");
    browser.type("#password", "wrong");
    browser.click("#loginButton");
    QVERIFY(browser.waitFor(
        "document.querySelector('#loginNote').textContent === 'wrong user name or password'"));
    QVERIFY(browser.eval("document.querySelector('.tile .stop').disabled").toBool());

    // The failed login began a pause; the next attempt waits it out, with 100 ms to spare.
    QTest::qWait(FleetHttpServer::kFailedLoginPauseMs + 100);
    // type() adds to what is there, and without this the field would hold "wrong" and the password
    // together. The user name is still in its own field.
    browser.eval("document.querySelector('#password').value = ''");
    browser.type("#password", kPageLogin.password);
    browser.click("#loginButton");
    QVERIFY(browser.waitFor("!document.querySelector('.tile .stop').disabled"));
    // The password is gone from the page once used.
    QVERIFY(
        !browser
             .eval("document.documentElement.outerHTML + document.querySelector('#password').value")
             .toString()
             .contains(kPageLogin.password));

    const auto sent = [&](const char *topic) { return watch.payloads(QLatin1String(topic)); };
    // The name is the commander's, "teacher" plus "-view" from view(), not the page user's
    // "teach". Comparing with a list of one also catches a command sent twice.
    const QByteArray by = R"({"by":"teacher-view"})";
    QVERIFY(sent("robot-compass/all/stop").isEmpty()); // the Space before the login
    // Picked by robot, since the first tile is now r0's.
    browser.click("[data-robot=r1] .stop");
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/r1/stop") == QList{by}; }, 5000));
    browser.click("[data-robot=r1] .hold");
    QVERIFY(browser.waitFor(
        "document.querySelector('[data-robot=r1] .hold').classList.contains('on')"));
    QCOMPARE(sent("robot-compass/r1/hold"), QList{by});
    browser.click("[data-robot=r1] .hold");
    QVERIFY(browser.waitFor(
        "!document.querySelector('[data-robot=r1] .hold').classList.contains('on')"));
    browser.click("body"); // the focus off the button, so that Space is the page's
    browser.key("Space", " ", 32);
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/all/stop") == QList{by}; }, 5000));
    // The second message on this topic: the Space above sent the first.
    browser.click("#stopAll");
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/all/stop").size() == 2; }, 5000));
}

void TestFleetHttp::overHttps() {
    FleetBrokerRig rig;
    QVERIFY(rig.broker.start());
    MqttWatch watch(rig.broker, QStringLiteral("robot-compass/+/stop"), QStringLiteral("viewer"));
    QVERIFY(watch.ready());
    rig.addRobot(QStringLiteral("r1"));
    auto commander = rig.view(QStringLiteral("teacher"));
    // A certificate of the page's own for 127.0.0.1.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("page.crt"));
    const QString key = dir.filePath(QStringLiteral("page.key"));
    QProcess openssl;
    // -nodes leaves the key without a passphrase, as listen() is given only the two paths. The
    // address stands in subjectAltName because browsers match that and not the common name.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                   "-out", cert});
    // waitForFinished() is also false if openssl could not be started, and the exit code is then
    // not looked at.
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    FleetHttpServer server(*commander, kPageLogin);
    QString error;
    QVERIFY2(server.listen(QHostAddress::LocalHost, 0, &error, cert, key), qPrintable(error));
    QVERIFY(server.url().startsWith(QLatin1String("https://127.0.0.1:")));
    QVERIFY(FleetBrokerRig::rightsKnown(*commander));

    Browser browser;
    // The test's own certificate is trusted by no authority.
    QVERIFY(browser.start(server.url(), {QStringLiteral("--ignore-certificate-errors")}));
    QVERIFY(browser.waitFor("document.querySelectorAll('.tile').length === 1"));
    browser.type("#user", "teach");
    browser.type("#password", kPageLogin.password);
    browser.click("#loginButton");
    // The button comes on only after the login, so this shows that the page's exchange with the
    // server works over TLS as well.
    QVERIFY(browser.waitFor("!document.querySelector('#stopAll').disabled"));
    browser.click("#stopAll");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return watch.payloads("robot-compass/all/stop") ==
                   QList{QByteArray(R"({"by":"teacher-view"})")};
        },
        5000));
}

void TestFleetHttp::webSocketChecked() {
    FleetBrokerRig rig;
    QVERIFY(rig.broker.start());
    MqttWatch watch(rig.broker, QStringLiteral("robot-compass/+/stop"), QStringLiteral("viewer"));
    QVERIFY(watch.ready());
    auto commander = rig.view(QStringLiteral("teacher"));
    FleetHttpServer server(*commander, kPageLogin);
    QString error;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0, &error));
    // "teacher" may write the stop topics, and this is known before the first command. The refusal
    // of "stopAll" below is therefore due to the missing login, not to the broker's rights.
    QVERIFY(FleetBrokerRig::rightsKnown(*commander));
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port()));

    struct Client {
        // The origin is what the socket claims in its handshake, as a browser would for the page
        // that opens it. The handler holds this, so a Client must stay where it was made.
        explicit Client(const QString &origin) : socket(origin) {
            QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &m) {
                received << QJsonDocument::fromJson(m.toUtf8()).object();
            });
        }
        QWebSocket socket;
        QList<QJsonObject> received;
        // Looks through everything received so far, so it can't tell a new message from an earlier
        // one of the same type.
        bool got(const char *type) const {
            for (const QJsonObject &m : received)
                if (m.value(QLatin1String("type")) == QLatin1String(type))
                    return true;
            return false;
        }
    };
    // Another site's page in the same browser.
    Client stranger(QStringLiteral("http://evil.example"));
    stranger.socket.open(url);
    QVERIFY(QTest::qWaitFor(
        [&] { return stranger.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // Not even the state went out before the connection ended.
    QVERIFY(stranger.received.isEmpty());

    // The server's own address as the origin: scheme, host and port, with no path.
    Client page(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    page.socket.open(url);
    QVERIFY(QTest::qWaitFor([&] { return page.got("state"); }, 5000));
    page.socket.sendTextMessage(R"({"do":"stopAll"})");
    QVERIFY(QTest::qWaitFor([&] { return page.got("refused"); }, 5000));
    // A made-up token is no login.
    page.socket.sendTextMessage(R"({"token":"00ff00ff"})");
    QVERIFY(QTest::qWaitFor([&] { return page.got("login"); }, 5000));
    QVERIFY(!page.received.last().value("ok").toBool());
    page.socket.sendTextMessage(R"({"do":"stop","robot":"r1"})");
    // A fixed wait, because got("refused") is already true from the command before, and a stop
    // that got through needs time to reach the watcher.
    QTest::qWait(500);
    const auto nothingSent = [&] {
        return watch.payloads("robot-compass/all/stop").isEmpty() &&
               watch.payloads("robot-compass/r1/stop").isEmpty();
    };
    QVERIFY(nothingSent());
    // Guessing ends the connection: the made-up token was the first failure. Each guess after
    // the pause that the last answer began.
    const auto answers = [&] {
        // Counted, because got("login") stays true after the first answer.
        return std::count_if(page.received.cbegin(), page.received.cend(),
                             [](const QJsonObject &m) {
                                 return m.value(QLatin1String("type")) == QLatin1String("login");
                             });
    };
    // failures is the number so far, starting at 1 for the token. With a limit of 5, say, the loop
    // would make four guesses, the second to the fifth failure.
    for (int failures = 1; failures < FleetHttpServer::kMaxFailedLogins; ++failures) {
        // The connection must last until the limit is reached, not end sooner.
        QVERIFY(page.socket.state() == QAbstractSocket::ConnectedState);
        QTest::qWait(FleetHttpServer::kFailedLoginPauseMs + 50);
        const auto before = answers();
        page.socket.sendTextMessage(R"({"login":{"user":"teach","password":"guess"}})");
        // No answer is awaited for the last guess; what counts there is that the connection ends,
        // which is checked after the loop.
        if (failures + 1 < FleetHttpServer::kMaxFailedLogins)
            QVERIFY(QTest::qWaitFor([&] { return answers() > before; }, 5000));
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return page.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    QVERIFY(nothingSent());
}

QTEST_MAIN(TestFleetHttp)
#include "test_fleet_http.moc"
