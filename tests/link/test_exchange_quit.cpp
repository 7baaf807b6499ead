#include "command_exchange.h"
#include "fake_serial_port.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

// Quitting the program ends every nested event loop; the waits must say so rather than
// pass for a reply or a time-out. Kept alone: after exit() no event loop runs again here.
class TestExchangeQuit : public QObject {
    Q_OBJECT
private slots:
    void quitEndsWaitsAsAborted();
};

void TestExchangeQuit::quitEndsWaitsAsAborted() {
    FakeSerialPort port;
    CommandExchange exchange(port);
    QVERIFY(exchange.openPort(QStringLiteral("/dev/fake")));
    ExchangeOutcome nested = ExchangeOutcome::Replied;
    QTimer::singleShot(0, &exchange, [&] {
        QTimer::singleShot(0, &exchange, [] { QCoreApplication::exit(0); });
        nested = exchange.SendCommand(QStringLiteral("=10,10"));
    });
    QCOMPARE(exchange.SendCommand(QStringLiteral("t")), ExchangeOutcome::Aborted);
    QCOMPARE(nested, ExchangeOutcome::Aborted);
    QVERIFY(!exchange.cmdOk());
    QVERIFY(!exchange.busy());
}

QTEST_GUILESS_MAIN(TestExchangeQuit)
#include "test_exchange_quit.moc"
