/*
 * Runs the robot-sim program, and the script that starts it, as real child processes and checks
 * them from outside: replies on the pseudo-terminal, text on standard output and error, exit
 * status and the symbolic link. For a conversation, SimProcess starts the simulator, firstLine
 * reads the terminal's path, openLine opens it, send and receive exchange commands and replies,
 * and terminate asks for a clean end. Tests of refused options, help, long loads and the script
 * use QProcess directly. Waits have time limits, so that a hang becomes a failed check.
 */
#include "not_a_file.h"
#include "sensor_reply.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int WaitMs = 5000;

// A running robot-sim, ended with SIGTERM when the test is done with it.
class SimProcess {
public:
    explicit SimProcess(const QStringList &args) {
        process.start(QStringLiteral(ROBOT_SIM_PATH), args);
    }
    // Runs also when a failed check has returned early from the test, so no simulator is left
    // behind. A process still running is killed outright, with no chance to clean up; tests that
    // look at its ending call terminate first.
    ~SimProcess() {
        if (fd >= 0)
            ::close(fd);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WaitMs);
        }
    }

    // The first line of standard output: the terminal's path.
    QString firstLine() {
        // One deadline covers the whole loop, since output may come in pieces with no full line
        // yet. If the process ends or the time runs out, the result is whatever had arrived,
        // possibly nothing.
        const QDeadlineTimer deadline(WaitMs);
        while (!process.canReadLine() && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    // A descriptor already in fd is overwritten, so close it before opening a line a second time.
    bool openLine(const QString &path) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_NONBLOCK
        // keeps a read without data from hanging.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        // Raw mode is needed because the replies have no line ends: in the default mode the
        // terminal would hold them back until a newline came, and echo them to the simulator.
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        return ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }

    bool send(const QByteArray &bytes) {
        return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Everything received until `frames` replies have ended with ">" or the time is up.
    QByteArray receive(int frames, int timeoutMs = WaitMs) {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        // The closing brackets are counted over all bytes so far, so a reply split over several
        // reads still counts once. When the time is up, the bytes received until then are
        // returned, which is how a test sees silence as an empty result. Bytes behind the last
        // bracket in the same read are kept too.
        while (got.count('>') < frames && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }

    // SIGTERM and wait; true when it ended normally with status 0.
    bool terminate() {
        // On Unix this sends SIGTERM. A program that leaves the signal to its default action is
        // reported as CrashExit, so a normal exit with status 0 shows that the simulator caught it
        // and shut down by itself.
        process.terminate();
        return process.waitForFinished(WaitMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
    int fd = -1;
};

// Reply bodies in the order received, ignoring anything between frames.
QList<QByteArray> frames(const QByteArray &bytes) {
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = bytes.indexOf('<', from);
        if (open < 0)
            break;
        const qsizetype close = bytes.indexOf('>', open);
        if (close < 0)
            break;
        // For x<ok>y<a the first opening bracket is at 1 and its end at 4, so the 2 bytes from 2
        // on are taken, "ok". The search goes on at 5, and the bracket at 6 is dropped because
        // nothing closes it.
        out.append(bytes.mid(open + 1, close - open - 1));
        from = close + 1;
    }
    return out;
}
} // namespace

class TestSimProcess : public QObject {
    Q_OBJECT
private slots:
    void answersOnThePseudoTerminal();
    void repliesSurviveFaults();
    void silentNeverAnswers();
    void linkIsMadeAndRemoved();
    void replacesAnOldLink();
    void refusesToReplace_data();
    void refusesToReplace();
    void badOptionValueExitsNonZero();
    void replayReadsOnlyFiles_data();
    void replayReadsOnlyFiles();
    void terminationEndsALongReplayLoad();
    void replaySaysWhenItHasEnded();
    void helpListsTheCommandBodies();
    void runScript_data();
    void runScript();
    void runScriptsAtOnceKeepTheirOwnLinks();
    void hostLeavingMidCommandIsForgotten_data();
    void hostLeavingMidCommandIsForgotten();
    void traceStartsWithTheRobotsTruth();
};

void TestSimProcess::answersOnThePseudoTerminal() {
    // Without noise and at heading 0 the sensor values are fixed, so the read can be compared with
    // exact numbers.
    SimProcess sim({"--noise", "0", "--heading", "0", "--trace"});
    const QString path = sim.firstLine();
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));
    QVERIFY(sim.openLine(path));

    QVERIFY(sim.send("[t]"));
    QCOMPARE(sim.receive(1), QByteArray("<ok robot-sim>"));
    QVERIFY(sim.send("[[iC0=2]]"));
    QCOMPARE(sim.receive(1), QByteArray("<ok>"));
    QVERIFY(sim.send("[[iC0?6]]"));
    const QByteArray reply = sim.receive(1);
    // The form in the help text explains the size: "i:" and six groups of two digits with five
    // spaces between them are 2 + 12 + 5 = 19 characters, plus the two brackets, which mid(1, 19)
    // drops before decoding.
    QCOMPARE(reply.size(), 21);
    const auto fields = decodeSensorReply(QString::fromLatin1(reply.mid(1, 19)));
    QVERIFY(fields.has_value());
    QCOMPARE(fields->headingTenths, 0);
    QCOMPARE(int(fields->s1), -275);
    QCOMPARE(int(fields->s2), 40);
    QVERIFY(sim.send("[nonsense]"));
    QCOMPARE(sim.receive(1), QByteArray("<? unknown>"));

    QVERIFY(sim.terminate());
    const QByteArray trace = sim.process.readAllStandardError();
    QVERIFY2(trace.contains("[[iC0?6]]") && trace.contains("<ok robot-sim>"), trace.constData());
    // The truth follows the read it belongs to, and only reads have one.
    const QList<QByteArray> lines = trace.split('\n');
    int truths = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // A truth line has "true" as its second word and the heading as its third, and the line
        // above it must be the command it belongs to. The other commands sent here must bring
        // none, hence the count of 1.
        const QList<QByteArray> words = lines[i].split(' ');
        if (words.size() < 3 || words[1] != "true")
            continue;
        ++truths;
        QCOMPARE(words[2], QByteArray("0.000"));
        QVERIFY(i > 0 && lines[i - 1].endsWith("cmd [[iC0?6]]"));
    }
    QCOMPARE(truths, 1);
}

void TestSimProcess::traceStartsWithTheRobotsTruth() {
    // The robots a learner is judged on: their make-up must reach the trace as given.
    SimProcess sim({"--trace", "--turn-rate", "15", "--turn-lag", "300", "--dead-band", "4",
                    "--wheel-bias", "-15", "--motor-field", "6,2", "--offset", "150,-120"});
    QVERIFY(sim.openLine(sim.firstLine()));
    QVERIFY(sim.send("[t]"));
    QCOMPARE(sim.receive(1), QByteArray("<ok robot-sim>"));
    QVERIFY(sim.terminate());
    const QList<QByteArray> lines = sim.process.readAllStandardError().split('\n');
    QVERIFY(lines.size() >= 2);
    const QList<QByteArray> words = lines[0].split(' ');
    QCOMPARE(words.value(1), QByteArray("robot"));
    // The field of 300 is not among the options above, so it shows the simulator's own value for
    // what was not given. The line's first word is not compared.
    QCOMPARE(words.mid(2), (QList<QByteArray>{"turn-rate", "15", "turn-lag-ms", "300", "dead-band",
                                              "4", "wheel-bias", "-15", "motor-field", "6,2",
                                              "field", "300", "offset", "150,-120"}));
    QVERIFY(lines[1].endsWith("cmd [t]"));
}

void TestSimProcess::repliesSurviveFaults() {
    SimProcess sim({"--test-mode", "--garbage", "--baud-pace", "--reply-delay", "20"});
    QVERIFY(sim.openLine(sim.firstLine()));
    // Text around and between the commands must be skipped, while garbage may arrive between the
    // replies. Since receive counts closing brackets, the garbage must not contain one; the count
    // of opening brackets below checks the same for the other kind.
    QVERIFY(sim.send("junk[t]more[[iC0?6]]"));
    const QByteArray got = sim.receive(2);
    const QList<QByteArray> bodies = frames(got);
    QCOMPARE(bodies.size(), 2);
    QVERIFY2(bodies[0].startsWith("test"), got.constData());
    QVERIFY(decodeSensorReply(QString::fromLatin1(bodies[1])).has_value());
    QCOMPARE(got.count('<'), 2);
    QVERIFY(sim.terminate());
}

void TestSimProcess::silentNeverAnswers() {
    SimProcess sim({"--silent"});
    QVERIFY(sim.openLine(sim.firstLine()));
    QVERIFY(sim.send("[t]"));
    QVERIFY(sim.receive(1, 300).isEmpty());
    QVERIFY(sim.terminate());
}

void TestSimProcess::linkIsMadeAndRemoved() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("robot"));
    {
        SimProcess sim({"--link", link});
        const QString path = sim.firstLine();
        QVERIFY(!path.isEmpty());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::symLinkTarget(link), path);
        QVERIFY(sim.openLine(link));
        QVERIFY(sim.send("[t]"));
        QCOMPARE(sim.receive(1), QByteArray("<ok robot-sim>"));
        QVERIFY(sim.terminate());
    }
    // exists follows the link and is false when the terminal behind it is gone, so isSymLink is
    // asked as well to find a link left dangling.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestSimProcess::replacesAnOldLink() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("robot"));
    // A link into /dev/pts may be replaced even though this simulator did not make it, unlike the
    // link elsewhere in refusesToReplace.
    QVERIFY(QFile::link(QStringLiteral("/dev/pts/999"), link));
    SimProcess sim({"--link", link});
    const QString path = sim.firstLine();
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFile::symLinkTarget(link), path);
    QVERIFY(sim.terminate());
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimProcess::refusesToReplace_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file";
    QTest::newRow("directory") << "dir";
    QTest::newRow("symlink elsewhere") << "symlink";
}

void TestSimProcess::refusesToReplace() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("robot"));
    if (kind == QLatin1String("file")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    } else if (kind == QLatin1String("dir")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("robot")));
    } else {
        // This link leads to nothing, so a check with exists alone would take the name to be free.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), target));
    }

    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_PATH), {"--link", target});
    QVERIFY(sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.exitCode() != 0);
    // No path may be printed, or a caller reading the first line would believe that there is a
    // terminal to open.
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    QVERIFY(sim.readAllStandardError().contains("refusing to replace"));

    // Refusing is not enough: what stood there must be as before, be it the contents, the folder
    // or the link's target.
    if (kind == QLatin1String("file")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    } else if (kind == QLatin1String("dir")) {
        QVERIFY(QFileInfo(target).isDir() && !QFileInfo(target).isSymLink());
    } else {
        QCOMPARE(QFile::symLinkTarget(target), dir.filePath(QStringLiteral("elsewhere")));
    }
}

void TestSimProcess::badOptionValueExitsNonZero() {
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_PATH), {"--reply-delay", "soon"});
    QVERIFY(sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    QVERIFY(sim.readAllStandardError().contains("--reply-delay"));
}

void TestSimProcess::replayReadsOnlyFiles_data() {
    notafile::addRows();
}

void TestSimProcess::replayReadsOnlyFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = notafile::make(dir, QStringLiteral("run.csv"), kind);
    QVERIFY(!path.isEmpty());
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_PATH), {"--replay", path});
    // A named pipe used to hang the simulator with its termination signals blocked, and
    // /dev/zero to fill the memory: both are refused at once now, and a hang is killed.
    const bool finished = sim.waitForFinished(WaitMs);
    if (!finished) {
        sim.kill();
        sim.waitForFinished(WaitMs);
    }
    QVERIFY2(finished, "robot-sim did not end");
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("--replay: %1").arg(path)) && said.contains(error),
             qPrintable(said));
}

void TestSimProcess::terminationEndsALongReplayLoad() {
    // 64 MiB of rows: over half a second to read and parse.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray row = "2026-12-22T10:21:07.315Z,0.612,12.3,-291,105,105,291,-40,25,65,"
                               "316,11.623402,12,1\n";
        QByteArray block;
        // Whole rows are added until the block reaches 1 MiB, so 64 blocks make a little over 64
        // MiB with no row cut.
        while (block.size() < (1 << 20))
            block += row;
        QVERIFY(file.write("utc,run_s,heading_deg,s1,s2,raw_x,raw_y,offset_x,offset_y,adj_x,"
                           "adj_y,bearing_deg,degree,reading\n") > 0);
        for (int i = 0; i < 64; ++i)
            QVERIFY(file.write(block) == block.size());
    }
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_PATH), {"--replay", path});
    QVERIFY(sim.waitForStarted(WaitMs));
    // The file is in its memory while it is being parsed (and freed afterwards).
    const pid_t pid = static_cast<pid_t>(sim.processId());
    const auto residentBytes = [pid] {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!statm.open(QIODevice::ReadOnly))
            return 0LL;
        // The second number in statm is the resident size in pages; times the page size it gives
        // bytes. A file that cannot be opened or a short line counts as 0, so the wait below
        // simply goes on.
        const QList<QByteArray> pages = statm.readAll().split(' ');
        return pages.size() > 1 ? pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0LL;
    };
    // Passing 48 MiB shows that the file of 64 MiB is on its way into memory, so the signal does
    // not arrive before the load has begun.
    QVERIFY(QTest::qWaitFor([&] { return residentBytes() > (48LL << 20); }, WaitMs));
    // While loading, the termination signals are not held back: SIGTERM ends it there and
    // then, before it opens a line, rather than once the whole file is in.
    ::kill(pid, SIGTERM);
    QVERIFY(sim.waitForFinished(WaitMs));
    // On Unix QProcess reports a death by signal as CrashExit with the signal's number as exit
    // code, the opposite of what SimProcess::terminate asks for. The empty output shows that no
    // terminal path had been printed.
    QCOMPARE(sim.exitStatus(), QProcess::CrashExit);
    QCOMPARE(sim.exitCode(), SIGTERM);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
}

// A robot that fell silent because its recording ran out is told apart from one that broke:
// robot-sim says on standard error when the replay ended and how many rows it played.
void TestSimProcess::replaySaysWhenItHasEnded() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("heading_deg,s1,s2,reading\n12.3,-291,105,1\n,,,0\n13.0,-290,100,1\n");
    }
    SimProcess sim({"--replay", path});
    QVERIFY(sim.openLine(sim.firstLine()));
    // The second row has reading 0 and no values, so the second read must stay without a reply for
    // 300 ms; the first must bring the full 21 bytes.
    for (int read = 0; read < 2; ++read) {
        QVERIFY(sim.send("[[iC0?6]]"));
        QVERIFY(sim.receive(1, read == 1 ? 300 : WaitMs).size() == (read == 1 ? 0 : 21));
    }
    QTest::qWait(100);
    QVERIFY(!sim.process.readAllStandardError().contains("ended")); // one row to go
    QVERIFY(sim.send("[[iC0?6]]"));
    QCOMPARE(sim.receive(1).size(), 21);
    QByteArray said;
    // The macro evaluates its condition again and again, and readAllStandardError empties the
    // buffer, so the pieces are gathered in said; a message split over two reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT((said += sim.process.readAllStandardError()).contains("has ended"),
                             WaitMs);
    // The row without a reading counts as played: two answered and one silent make 3.
    QVERIFY2(
        said.contains("the replay of " + QFile::encodeName(path) + " has ended: 3 rows played"),
        said.constData());
    QVERIFY(sim.terminate());
}

void TestSimProcess::helpListsTheCommandBodies() {
    QProcess sim;
    sim.start(QStringLiteral(ROBOT_SIM_PATH), {"--help"});
    QVERIFY(sim.waitForFinished(WaitMs));
    QCOMPARE(sim.exitCode(), 0);
    const QByteArray help = sim.readAllStandardOutput();
    for (const char *body : {"t ", ".rT=10", ".r+=5", ".r+=2", "s ", "=10,10", "[iC0=2]", "[iC0?6]",
                             "<i:HH HH HH HH HH HH>", "<? unknown>", "--test-mode"})
        QVERIFY2(help.contains(body), body);
}

// The script that runs the program against the simulator: its own help, and a clear stop
// (no program started) when the simulator will not start.
void TestSimProcess::runScript_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--reply-delay")
                          << QByteArray();
    QTest::newRow("help after options")
        << QStringList{"--test-mode", "-h"} << 0 << QByteArray("Usage") << QByteArray();
    QTest::newRow("bad simulator option") << QStringList{"--reply-delay", "soon"} << 1
                                          << QByteArray() << QByteArray("robot-sim did not start");
    QTest::newRow("unknown simulator option")
        << QStringList{"--no-such-option"} << 1 << QByteArray()
        << QByteArray("robot-sim did not start");
}

void TestSimProcess::runScript() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QProcess script;
    script.start(QStringLiteral(RUN_WITH_SIM_PATH),
                 QStringList{QStringLiteral(BUILD_DIR)} + arguments);
    QVERIFY(script.waitForFinished(WaitMs * 2));
    const QByteArray stdOut = script.readAllStandardOutput();
    const QByteArray stdErr = script.readAllStandardError();
    QCOMPARE(script.exitCode(), exitCode);
    QVERIFY2(stdOut.contains(out), stdOut.constData());
    QVERIFY2(stdErr.contains(err), stdErr.constData());
    // The program itself never started.
    QVERIFY2(!stdOut.contains("type 1 in the Port box"), stdOut.constData());
}

// Two runs at once: each its own simulator behind its own link, and each link gone with its
// run.
void TestSimProcess::runScriptsAtOnceKeepTheirOwnLinks() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess runs[2];
    QString links[2];
    // A script killed outright would leave its simulator and program running.
    const auto stop = qScopeGuard([&] {
        // Runs on every return from the test, also after a failed check; on the normal path both
        // scripts have ended and nothing is left to do. The script gets SIGTERM, which leaves it
        // the chance to end its children.
        for (QProcess &run : runs) {
            if (run.state() != QProcess::NotRunning) {
                run.terminate();
                run.waitForFinished(WaitMs * 2);
            }
        }
    });
    for (int i = 0; i < 2; ++i) {
        runs[i].setProcessEnvironment(env);
        runs[i].start(QStringLiteral(RUN_WITH_SIM_PATH), QStringList{QStringLiteral(BUILD_DIR)});
        QVERIFY(runs[i].waitForStarted(WaitMs));
        QByteArray out;
        // The output may come in pieces, so it is gathered until the awaited words are complete.
        // If the script ends or stays quiet for 10 s, the loop stops and the check after it fails,
        // showing the output so far.
        while (!out.contains("type 1 in the Port box") && runs[i].waitForReadyRead(WaitMs * 2))
            out += runs[i].readAllStandardOutput();
        QVERIFY2(out.contains("type 1 in the Port box"), out.constData());
        const int at = out.indexOf("linked as ");
        QVERIFY2(at >= 0, out.constData());
        // "linked as " is 10 characters long: with at being 20 and the line's end at 45, the path
        // is the 15 characters from 30 on.
        links[i] = QString::fromLocal8Bit(out.mid(at + 10, out.indexOf('\n', at) - at - 10));
        QVERIFY2(QFileInfo(links[i]).isSymLink(), qPrintable(links[i]));
    }
    QVERIFY(links[0] != links[1]);
    // Each link still leads to its own simulator.
    QVERIFY(QFile::symLinkTarget(links[0]) != QFile::symLinkTarget(links[1]));
    for (int i = 0; i < 2; ++i) {
        runs[i].terminate();
        QVERIFY(runs[i].waitForFinished(WaitMs * 2));
        QVERIFY2(!QFileInfo(links[i]).isSymLink(), qPrintable(links[i]));
    }
}

void TestSimProcess::hostLeavingMidCommandIsForgotten_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("leftBehind"); // what the first host wrote before closing
    QTest::newRow("a drive command cut short") << QStringList{} << QByteArray("[=10,");
    QTest::newRow("a scan command cut short") << QStringList{} << QByteArray("[[iC0?");
    // The reply to the complete [t] may still wait in the terminal when the next host opens it,
    // which is why the test flushes its input.
    QTest::newRow("complete then cut short") << QStringList{} << QByteArray("[t][=10,");
    QTest::newRow("cut short on a paced line") << QStringList{"--baud-pace"} << QByteArray("[=10,");
}

void TestSimProcess::hostLeavingMidCommandIsForgotten() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, leftBehind);
    SimProcess sim(options);
    const QString path = sim.firstLine();
    QVERIFY2(path.startsWith(QLatin1String("/dev/pts/")), qPrintable(path));

    // The first host leaves in the middle of a command.
    QVERIFY(sim.openLine(path));
    QVERIFY(sim.send(leftBehind));
    ::close(sim.fd);
    sim.fd = -1;
    // Leaves the simulator time to notice that the host has gone; if the next open came sooner,
    // the two hosts could look like one.
    QTest::qWait(100);

    // The next host's first command is answered, as a command of its own. Like the program,
    // the host drops what was waiting for it (replies to the host before).
    QVERIFY(sim.openLine(path));
    ::tcflush(sim.fd, TCIFLUSH);
    // If "[=10," were still kept from the first host, these bytes would be read as the rest of it
    // and [t] would not get its own answer.
    QVERIFY(sim.send("[t]"));
    QCOMPARE(frames(sim.receive(1, 1000)), QList<QByteArray>{"ok robot-sim"});
    QVERIFY(sim.send("[=10,10]"));
    QCOMPARE(frames(sim.receive(1, 1000)), QList<QByteArray>{"ok"});
    QVERIFY(sim.terminate());
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "test_sim_process.moc"
