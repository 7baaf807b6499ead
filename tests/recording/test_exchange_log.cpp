/*
 * Checks the text log that `ExchangeLog` writes when it observes a `CommandExchange`. A
 * `FakeSerialPort` plays the robot: its auto-reply decides whether a command is answered or times
 * out, and its switches make opening fail or the line drop. `linesOf` reads the file back while
 * the log is still open, so the tests also rely on each line having reached the file by then.
 * `eventsAndTexts` drops the times so that the rest can be compared exactly.
 */
#include "command_exchange.h"
#include "exchange_log.h"
#include "fake_serial_port.h"
#include "file_size_limit.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

struct LogLine {
    long long micros = -1;
    QByteArray event;
    QByteArray text;
};

// Splits the file into its lines; a line not in the format gives micros -1.
QList<LogLine> linesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Time, event and an optional text. An event such as `link-closed` has no third group, so
    // `captured(3)` is empty and `text` stays empty.
    static const QRegularExpression format(QStringLiteral("^([0-9]+) ([a-z-]+)(?: (.*))?$"));
    QList<LogLine> lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QRegularExpressionMatch m = format.match(QString::fromLatin1(raw));
        LogLine line;
        if (m.hasMatch()) {
            line.micros = m.captured(1).toLongLong();
            line.event = m.captured(2).toLatin1();
            line.text = m.captured(3).toLatin1();
        }
        lines.append(line);
    }
    return lines;
}

// A line that did not match the format has no event or text and comes out as an empty line, so the
// comparison with the expected text fails.
QByteArray eventsAndTexts(const QList<LogLine> &lines) {
    QByteArrayList out;
    for (const LogLine &line : lines)
        out.append(line.text.isEmpty() ? line.event : line.event + ' ' + line.text);
    return out.join('\n');
}

} // namespace

class TestExchangeLog : public QObject {
    Q_OBJECT
private slots:
    void everyCommandAndOutcome();
    void bytesBeyondPrintableAsciiAreEscaped_data();
    void bytesBeyondPrintableAsciiAreEscaped();
    void fullDiskStopsTheLog();
};

void TestExchangeLog::everyCommandAndOutcome() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exchanges.log"));
    ExchangeLog log;
    QString error;
    QVERIFY2(log.open(path, RecordFile::Mode::New, &error), qPrintable(error));

    FakeSerialPort port;
    // Only `[t]` is answered; the empty array stands for silence, which is what drives `.rT=3`
    // into its time-out.
    port.setAutoReply([](const QByteArray &frame) -> QByteArray {
        return frame == "[t]" ? "<ok robot-sim>" : QByteArray();
    });
    CommandExchange exchange(port);
    exchange.setObserver(&log);

    // No port is open yet: the log gets one `not-connected` line and no `cmd` line.
    QCOMPARE(exchange.SendCommand(QStringLiteral("s")), ExchangeOutcome::NotConnected);
    port.failOpen = true;
    QVERIFY(!exchange.openPort(QStringLiteral("/dev/nothing")));
    port.failOpen = false;
    QVERIFY(exchange.openPort(QStringLiteral("/dev/robot")));
    QCOMPARE(exchange.SendCommand(QStringLiteral("t")), ExchangeOutcome::Replied);
    QCOMPARE(exchange.SendCommand(QStringLiteral(".rT=3")), ExchangeOutcome::TimedOut);
    exchange.closePort();
    QVERIFY(exchange.openPort(QStringLiteral("/dev/robot")));
    // The line goes while a command waits for its reply.
    QTimer::singleShot(20, &port, [&port] { port.hangUp(QStringLiteral("device unplugged")); });
    // The timer fires only while this call runs the event loop, 20 ms in and thus well before the
    // half-second time-out, so the outcome is `Lost`. The body's own brackets are framed once
    // more, hence `[[iC0=2]]` in the log.
    QCOMPARE(exchange.SendCommand(QStringLiteral("[iC0=2]")), ExchangeOutcome::Lost);

    const QList<LogLine> lines = linesOf(path);
    QCOMPARE(eventsAndTexts(lines), QByteArray("not-connected [s]\n"
                                               "link-open-failed /dev/nothing: Permission denied\n"
                                               "link-opened /dev/robot\n"
                                               "cmd [t]\n"
                                               "replied [t] <ok robot-sim>\n"
                                               "cmd [.rT=3]\n"
                                               "timed-out [.rT=3]\n"
                                               "link-closed\n"
                                               "link-opened /dev/robot\n"
                                               "cmd [[iC0=2]]\n"
                                               "lost [[iC0=2]]\n"
                                               "link-lost device unplugged"));
    // Monotonic microseconds: in order, and the time-out took its half second.
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i].micros >= lines[i - 1].micros);
    // Index 5 is `cmd [.rT=3]` and index 6 its `timed-out` line. The range of 0.4 to 2 seconds
    // allows for timer slack and a busy machine.
    const long long waited = lines[6].micros - lines[5].micros;
    QVERIFY2(waited >= 400000 && waited < 2000000, qPrintable(QString::number(waited)));
}

void TestExchangeLog::bytesBeyondPrintableAsciiAreEscaped_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("plain") << "=4,-4" << QByteArray("cmd [=4,-4]");
    QTest::newRow("spaces kept") << "a b" << QByteArray("cmd [a b]");
    QTest::newRow("line breaks") << "a\r\nb" << QByteArray("cmd [a\\x0D\\x0Ab]");
    QTest::newRow("Latin-1") << QString::fromUtf8("caf\u00e9") << QByteArray("cmd [caf\\xE9]");
    // The backslash is escaped as well; otherwise a typed `\x0D` would look in the log just like
    // an escaped carriage return.
    QTest::newRow("backslash") << "a\\b" << QByteArray("cmd [a\\x5Cb]");
}

void TestExchangeLog::bytesBeyondPrintableAsciiAreEscaped() {
    QFETCH(QString, body);
    QFETCH(QByteArray, logged);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exchanges.log"));
    ExchangeLog log;
    QString error;
    QVERIFY(log.open(path, RecordFile::Mode::New, &error));
    FakeSerialPort port;
    port.setAutoReply([](const QByteArray &) -> QByteArray { return "<ok>"; });
    CommandExchange exchange(port);
    QVERIFY(exchange.openPort(QStringLiteral("/dev/robot")));
    // Set after the port is opened, so no `link-opened` line is logged and the file holds just the
    // command and its reply.
    exchange.setObserver(&log);
    exchange.SendCommand(body);
    const QList<LogLine> lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].event + ' ' + lines[0].text, logged);
}

void TestExchangeLog::fullDiskStopsTheLog() {
    QTemporaryDir dir;
    ExchangeLog log;
    QSignalSpy failed(&log, &ExchangeLog::failed);
    QString error;
    QVERIFY(log.open(dir.filePath(QStringLiteral("x.log")), RecordFile::Mode::New, &error));
    FakeSerialPort port;
    port.setAutoReply([](const QByteArray &) -> QByteArray { return "<ok>"; });
    CommandExchange exchange(port);
    exchange.setObserver(&log);
    {
        const FileSizeLimit full(0); // a disk with no room left
        QVERIFY(full.active());
        // `link-opened` is the first line the log has to write, so this call meets the limit while
        // the port itself still opens.
        QVERIFY(exchange.openPort(QStringLiteral("/dev/robot")));
    }
    QCOMPARE(failed.size(), 1);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(QLatin1String("File too large")) &&
                 message.contains(QLatin1String("The lines before are saved")),
             qPrintable(message));
    QVERIFY(!log.isLogging());
    // The exchange itself goes on.
    QCOMPARE(exchange.SendCommand(QStringLiteral("t")), ExchangeOutcome::Replied);
    // The command above raised no second signal: a stopped log reports its failure once.
    QCOMPARE(failed.size(), 1);
}

QTEST_GUILESS_MAIN(TestExchangeLog)
#include "test_exchange_log.moc"
