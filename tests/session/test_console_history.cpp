/*
 * Exercises two parts of a command console: a history walked with Up and Down, and a table model
 * of sent commands whose outcomes may arrive later. The walk cases are short scripts replayed
 * against a new CommandHistory, with the test itself playing the text box and applying whatever
 * the history hands back. The log cases each build their own ConsoleLog and look at it through the
 * model signals and data a view would use. No state is shared between the tests, so their order
 * does not matter.
 */
#include "command_history.h"
#include "console_log.h"

#include <QSignalSpy>
#include <QTest>

class TestConsoleHistory : public QObject {
    Q_OBJECT
private slots:
    void walk_data();
    void walk();
    void capacityDropsTheOldest();

    void logRows();
    void logDropsTheOldestBeyondCapacity();
    void logSettlesRowsWhereverTheyAreNow();
};

// Steps, space-separated: "+cmd" sends cmd (a lone "+" sends an empty command), "^" is Up
// and "v" is Down. The box starts as `typed`; the result is the box's text after the steps.
void TestConsoleHistory::walk_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("box");

    QTest::newRow("nothing sent yet") << "t"
                                      << "^"
                                      << "t";
    QTest::newRow("newest first") << ""
                                  << "+a +b +c ^"
                                  << "c";
    QTest::newRow("older") << ""
                           << "+a +b +c ^ ^"
                           << "b";
    // The first two Ups give "b" and "a"; the other two get nothing older, so the box keeps "a"
    // instead of wrapping round or going blank.
    QTest::newRow("stops at the oldest") << ""
                                         << "+a +b ^ ^ ^ ^"
                                         << "a";
    QTest::newRow("down again") << ""
                                << "+a +b +c ^ ^ ^ v"
                                << "b";
    // The first Up hands over "half" as the draft. The second Up passes the recalled "b", which
    // must not replace that draft, or the last Down would not bring "half" back.
    QTest::newRow("down past newest gives the draft") << "half"
                                                      << "+a +b ^ ^ v v"
                                                      << "half";
    QTest::newRow("down when not walking") << "typed"
                                           << "+a v"
                                           << "typed";
    // Two Ups give "b" and then "a"; had the repeats been stored, the second Up would still show
    // "b".
    QTest::newRow("adjacent duplicates kept once") << ""
                                                   << "+a +b +b +b ^ ^"
                                                   << "a";
    // The second "a" is stored as the newest entry, so the Ups give "a" and then "b". Were it
    // dropped as already known, they would end on "a".
    QTest::newRow("duplicates apart are kept") << ""
                                               << "+a +b +a ^ ^"
                                               << "b";
    QTest::newRow("empty commands not kept") << ""
                                             << "+a + ^ ^"
                                             << "a";
    // The walk stands at "a" when "x" is sent. The next Up must start again from the newest entry,
    // not go on from where the walk was.
    QTest::newRow("a send ends the walk") << ""
                                          << "+a +b ^ ^ +x ^"
                                          << "x";
}

void TestConsoleHistory::walk() {
    QFETCH(QString, typed);
    QFETCH(QString, steps);
    QFETCH(QString, box);

    CommandHistory history;
    QString text = typed;
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1Char('+'))) {
            history.add(step.mid(1));
            // Every send puts the row's typed text back in the box, so it is also the draft that
            // the next walk starts from.
            text = typed;
        } else if (step == QLatin1String("^")) {
            // The box's present text goes along so that the history can keep it as the draft. An
            // empty optional means there is nowhere to go, and the box stays as it is.
            if (const auto older = history.older(text))
                text = *older;
        } else if (step == QLatin1String("v")) {
            if (const auto newer = history.newer())
                text = *newer;
        } else {
            // A mistyped step fails its row instead of passing as a step that does nothing.
            QFAIL(qPrintable(step));
        }
    }
    QCOMPARE(text, box);
}

void TestConsoleHistory::capacityDropsTheOldest() {
    CommandHistory history(3);
    for (const char *command : {"a", "b", "c", "d", "e"})
        history.add(QLatin1String(command));
    QCOMPARE(history.size(), 3);
    // Index 0 is the newest entry. Five sends into room for three drop "a" and "b", leaving "e",
    // "d" and "c".
    QCOMPARE(history.at(0), QStringLiteral("e"));
    QCOMPARE(history.at(2), QStringLiteral("c"));
    QCOMPARE(history.older(QString()), std::optional<QString>(QStringLiteral("e")));
    QCOMPARE(history.older(QString()), std::optional<QString>(QStringLiteral("d")));
    QCOMPARE(history.older(QString()), std::optional<QString>(QStringLiteral("c")));
    QCOMPARE(history.older(QString()), std::nullopt);
}

void TestConsoleHistory::logRows() {
    ConsoleLog log;
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    // The 42 ms check the zero padding of the milliseconds, shown as .042; the second row, 600 ms
    // later, must read .642.
    const QDateTime when(QDate(2026, 12, 22), QTime(10, 5, 7, 42));
    log.add({when, QStringLiteral("console"), QStringLiteral("t"), QStringLiteral("ok"),
             ConsoleLog::Result::InTime});
    log.add({when.addMSecs(600), QStringLiteral("Go"), QStringLiteral("=10,10"), QString(),
             ConsoleLog::Result::NoReply});
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(log.rowCount(), 2);
    QCOMPARE(log.columnCount(), int(ConsoleLog::Columns));

    const auto cell = [&](int row, int column) {
        return log.data(log.index(row, column)).toString();
    };
    QCOMPARE(cell(0, ConsoleLog::TimeColumn), QStringLiteral("10:05:07.042"));
    QCOMPARE(cell(0, ConsoleLog::SourceColumn), QStringLiteral("console"));
    QCOMPARE(cell(0, ConsoleLog::CommandColumn), QStringLiteral("t"));
    QCOMPARE(cell(0, ConsoleLog::ReplyColumn), QStringLiteral("ok"));
    QCOMPARE(cell(0, ConsoleLog::ResultColumn), QStringLiteral("in time"));
    QCOMPARE(cell(1, ConsoleLog::TimeColumn), QStringLiteral("10:05:07.642"));
    QCOMPARE(cell(1, ConsoleLog::ResultColumn), QStringLiteral("no reply in time"));
    // Row 2 is one past the last row, and asking for it must give an invalid variant.
    QVERIFY(!log.data(log.index(2, 0)).isValid());

    log.clear();
    QCOMPARE(log.rowCount(), 0);
}

void TestConsoleHistory::logDropsTheOldestBeyondCapacity() {
    ConsoleLog log(2);
    for (const char *command : {"a", "b", "c"})
        log.add({QDateTime::currentDateTime(), QStringLiteral("console"), QLatin1String(command),
                 QString(), ConsoleLog::Result::InTime});
    QCOMPARE(log.rowCount(), 2);
    // The log counts from its oldest row, the opposite of the history, where index 0 is the
    // newest.
    QCOMPARE(log.entry(0).command, QStringLiteral("b"));
    QCOMPARE(log.entry(1).command, QStringLiteral("c"));
}

// A row added while its command waits gets its outcome later, in place, even after older
// rows have gone; a row that has gone itself is left alone.
void TestConsoleHistory::logSettlesRowsWhereverTheyAreNow() {
    ConsoleLog log(2);
    const auto waiting = [](const char *command) {
        return ConsoleLog::Entry{QDateTime::currentDateTime(), QStringLiteral("Go"),
                                 QLatin1String(command), QString(), ConsoleLog::Result::Waiting};
    };
    // add() returns an id that stays with the entry, unlike its row number, which shifts when
    // older rows go.
    const quint64 a = log.add(waiting("a"));
    const quint64 b = log.add(waiting("b"));
    const quint64 c = log.add(waiting("c")); // "a" goes
    QSignalSpy changed(&log, &QAbstractItemModel::dataChanged);
    log.settle(c, ConsoleLog::Result::InTime, QStringLiteral("ok c"));
    log.settle(a, ConsoleLog::Result::NoReply, QStringLiteral("late a"));
    // Two settles but one change: the id of the dropped "a" matches no row, so "b", now in row 0,
    // must not receive its outcome.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(log.entry(1).command, QStringLiteral("c"));
    QCOMPARE(log.entry(1).result, ConsoleLog::Result::InTime);
    QCOMPARE(log.entry(1).reply, QStringLiteral("ok c"));
    QCOMPARE(log.entry(0).result, ConsoleLog::Result::Waiting);
    QCOMPARE(log.data(log.index(0, ConsoleLog::ResultColumn)).toString(),
             ConsoleLog::resultText(ConsoleLog::Result::Waiting));

    log.clear();
    log.settle(b, ConsoleLog::Result::Replaced, QString());
    QCOMPARE(log.rowCount(), 0);
    // Ids go on working after a clear: the new entry is settled in row 0, untouched by the late
    // outcome for "b".
    const quint64 d = log.add(waiting("d"));
    log.settle(d, ConsoleLog::Result::Lost, QString());
    QCOMPARE(log.entry(0).result, ConsoleLog::Result::Lost);
}

QTEST_GUILESS_MAIN(TestConsoleHistory)
#include "test_console_history.moc"
