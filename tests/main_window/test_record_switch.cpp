/*
 * Presses the "Rec" switch in a real main window and checks that the file on disk, the switch, the
 * status line and the form's recorder tell the same story. The recorder is null while nothing is
 * recorded. A press can ask for a file and then whether to append or replace; tests either supply
 * the answers through setQuestions() or meet the real dialog. Since a modal window holds up the
 * press that opened it, ModalAnswers has to be armed beforehand. Recordings begun without the
 * switch are covered too, as it must follow them as well.
 */
#include "console_rig.h"
#include "file_size_limit.h"
#include "record_switch.h"
#include "scan_row.h"
#include "status_line.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that is missing or cannot be opened reads as empty, so it can be polled before it exists.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows after the header (or after whatever the file began with).
int rowsAfter(const QByteArray &file, const QByteArray &start) {
    // -1 when the beginning is not the expected one, so a file whose old content was damaged never
    // reaches the awaited count. Newlines are counted, so a row still being written does not
    // count: after the start, "a\nb\nc" gives 2.
    return file.startsWith(start) ? int(file.mid(start.size()).count('\n')) : -1;
}

// Answers the next modal window: rejects a file dialog, closes a message box; counts what
// it found.
struct ModalAnswers {
    int fileDialogs = 0;
    int messages = 0;
    QString lastMessage;
    QString lastFolder; // where the last file dialog opened
    // One call answers one window, 50 ms later. The timer fires inside the dialog's own event
    // loop, so arm() must come before the press. It holds a bare this, so the object has to live
    // until the timer has fired.
    void arm() {
        QTimer::singleShot(50, [this] {
            // Null when no modal window is open; both casts then give null and nothing is counted.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                ++fileDialogs;
                lastFolder = dialog->directory().absolutePath();
                dialog->reject();
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                ++messages;
                lastMessage = box->text();
                box->close();
            }
        });
    }
};

const QByteArray kHeader(scanrow::kHeader);

} // namespace

// The record switch in the status line.
class TestRecordSwitch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void switchSitsInTheStatusLine();
    void switchRecordsAndStops_data();
    void switchRecordsAndStops();
    void keyAsksForTheFile();
    void failedWriteReleasesTheSwitch();
    void commandLineRecordingShowsPressed();
    void namedPipeRefusedUnasked();
};

void TestRecordSwitch::initTestCase() {
    QLocale::setDefault(QLocale::c());
}

void TestRecordSwitch::switchSitsInTheStatusLine() {
    ConsoleRig rig;
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    RecordSwitch *button = rig.form->recordSwitch();
    QVERIFY(button->isVisible());
    QVERIFY(button->isCheckable());
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Rec"));
    QVERIFY(button->toolTip().contains(QLatin1String("Ctrl+R")));
    QVERIFY(rig.form->statusLine()->isAncestorOf(button));
    // Below the described client area, where no described control is.
    const QRect box(button->mapTo(rig.form.get(), QPoint(0, 0)), button->size());
    QVERIFY(box.top() >= rig.form->controlArea().bottom());
    QVERIFY(rig.form->rect().contains(box));
}

void TestRecordSwitch::switchRecordsAndStops_data() {
    // A marker is needed because an empty array would mean an existing file with nothing in it.
    QTest::addColumn<QByteArray>("before"); // "-": no file
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<int>("existingAnswer"); // -1 cancel, else a RecordFile::Mode
    QTest::addColumn<bool>("records");
    QTest::addColumn<QByteArray>("keptStart"); // what the file begins with afterwards

    // The header and one row, the least that holds data to lose. When appending, all of it is the
    // expected start, so new rows are counted after the old one; when replacing, the start is the
    // bare header.
    const QByteArray recording = kHeader + "2026-12-22T10:00:00.000Z,0.100,,,,,,,,,,,,0\n";
    const int append = int(RecordFile::Mode::Append), replace = int(RecordFile::Mode::Replace);
    QTest::newRow("new file") << QByteArray("-") << true << -1 << true << kHeader;
    QTest::newRow("file dialog cancelled")
        << QByteArray("-") << false << -1 << false << QByteArray();
    QTest::newRow("append to a recording") << recording << true << append << true << recording;
    QTest::newRow("replace a file") << QByteArray("notes\n") << true << replace << true << kHeader;
    QTest::newRow("append to a file that is no recording: refused")
        << QByteArray("notes\n") << true << append << false << QByteArray("notes\n");
    QTest::newRow("existing file, cancelled") << recording << true << -1 << false << recording;
}

// Each row presses the switch in the middle of a run. Where recording is refused or cancelled, the
// file must be left as it was and the test ends early; otherwise rows must arrive, and a second
// press must stop them without stopping the run.
void TestRecordSwitch::switchRecordsAndStops() {
    QFETCH(QByteArray, before);
    QFETCH(bool, chooseFile);
    QFETCH(int, existingAnswer);
    QFETCH(bool, records);
    QFETCH(QByteArray, keptStart);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    if (before != "-") {
        // The block closes the file, so its content is on disk before the switch looks at it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    ConsoleRig rig;
    rig.form->TextRate->setText(QStringLiteral("20"));
    RecordSwitch *button = rig.form->recordSwitch();
    int existingAsked = 0;
    // An empty path stands for a cancelled file dialog, nullopt for a cancelled append-or-replace
    // question. The lambdas refer to locals of this test, so the switch must not be pressed after
    // it returns.
    button->setQuestions([&] { return chooseFile ? path : QString(); },
                         [&](const QString &) -> std::optional<RecordFile::Mode> {
                             ++existingAsked;
                             if (existingAnswer < 0)
                                 return std::nullopt;
                             return RecordFile::Mode(existingAnswer);
                         });
    rig.start();
    ModalAnswers answers;
    answers.arm(); // the refusal's message
    QTest::mouseClick(button, Qt::LeftButton);
    // The second question comes once, and just when a file was chosen and already exists: 1 for
    // the append and replace rows, 0 for "new file" and for the cancelled dialog.
    QCOMPARE(existingAsked, before != "-" && chooseFile ? 1 : 0);
    QCOMPARE(button->isChecked(), records);
    QCOMPARE(rig.form->recorder() != nullptr, records);
    if (!records) {
        // Long enough for the 50 ms timer that closes the message and for scans that would show a
        // stray write.
        runEvents(200);
        QCOMPARE(contents(path), before == "-" ? QByteArray() : before);
        // A refusal is explained in a message and in the tooltip; these checks leave out the
        // cancelled rows, where the user already knows.
        if (before != "-" && existingAnswer >= 0) {
            QCOMPARE(answers.messages, 1);
            QVERIFY2(button->toolTip().contains(QLatin1String("Not recording")),
                     qPrintable(button->toolTip()));
        }
        QVERIFY(rig.stopAndWaitIdle());
        return;
    }
    // Read while the recorder is still open: rows must reach the file as the run goes on, not when
    // the recording ends.
    QVERIFY(waitUntil([&] { return rowsAfter(contents(path), keptStart) >= 3; }));
    QVERIFY(button->toolTip().contains(path));
    QCOMPARE(rig.form->statusLine()->messageText(),
             QStringLiteral("Recording every scan into %1").arg(path));

    // Pressed again: the recording ends, the run goes on.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    QCOMPARE(rig.form->statusLine()->messageText(),
             QStringLiteral("Recording ended: %1").arg(path));
    // Taken after the switch was released; the run keeps scanning meanwhile, so equal content
    // later shows that no row came after the end.
    const QByteArray stopped = contents(path);
    runEvents(200);
    QCOMPARE(contents(path), stopped);
    QCOMPARE(rig.form->runState(), RunControl::State::Running);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestRecordSwitch::keyAsksForTheFile() {
    // Started from some other folder (tools/run.sh starts it in the source tree): the dialog
    // opens in the home folder.
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    ConsoleRig rig;
    rig.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    ModalAnswers answers;
    answers.arm();
    QTest::keyClick(rig.form.get(), Qt::Key_R, Qt::ControlModifier);
    // The current folder belongs to the whole process, so it is put back ahead of the checks,
    // which may leave the function.
    QDir::setCurrent(before);
    QCOMPARE(answers.fileDialogs, 1);
    QCOMPARE(answers.lastFolder, QDir::homePath());
    QVERIFY(!rig.form->recordSwitch()->isChecked());
    QVERIFY(rig.form->recorder() == nullptr);
}

// A recording that fails by itself must release the switch and say why, while the run carries on.
void TestRecordSwitch::failedWriteReleasesTheSwitch() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    // Returns the size actually written, which then serves as the limit, so the two cannot drift
    // apart.
    const qint64 size = writeRecordingOfSize(path, scanrow::kHeader, 4096);
    QVERIFY(size > 0);
    ConsoleRig rig;
    QString error;
    // Opened before the limit is set, and through run() instead of a press, so the switch has to
    // follow the recorder by itself.
    QVERIFY2(rig.form->run().startRecording(path, RecordFile::Mode::Append, &error), qPrintable(error));
    RecordSwitch *button = rig.form->recordSwitch();
    QVERIFY(button->isChecked());
    {
        // The recording cannot grow (the serial port's small lock files still can).
        const FileSizeLimit full(size);
        // The limit equals the file's present size, so the first row that goes past it fails with
        // the system's "File too large". Were the limit not in force, rows would go on being
        // written and the wait below would run out.
        QVERIFY(full.active());
        rig.start();
        QVERIFY(waitUntil([&] { return !button->isChecked(); }));
    }
    QVERIFY2(button->toolTip().contains(QLatin1String("File too large")),
             qPrintable(button->toolTip()));
    const QString shown = rig.form->statusLine()->failureText();
    QVERIFY2(shown.contains(QLatin1String("Recording stopped")), qPrintable(shown));
    QCOMPARE(rig.form->runState(), RunControl::State::Running);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestRecordSwitch::commandLineRecordingShowsPressed() {
    QTemporaryDir dir;
    ConsoleRig rig;
    auto recorder = std::make_unique<ScanRecorder>();
    QString error;
    const QString path = dir.filePath(QStringLiteral("cli.csv"));
    QVERIFY(recorder->open(path, RecordFile::Mode::New, &error));
    // Ownership passes to the form, so the local pointer is null from here on and the recorder is
    // reached through the form.
    rig.form->setRecorder(std::move(recorder));
    QVERIFY(rig.form->recordSwitch()->isChecked());
    QVERIFY(rig.form->recordSwitch()->text().contains(QChar(0x25CF))); // the red dot
    QVERIFY(rig.form->recordSwitch()->toolTip().contains(path));
    // Pressing it ends that recording too.
    QTest::mouseClick(rig.form->recordSwitch(), Qt::LeftButton);
    QVERIFY(!rig.form->recordSwitch()->isChecked());
    QCOMPARE(rig.form->recordSwitch()->text(), QStringLiteral("Rec"));
    QVERIFY(rig.form->recorder() == nullptr);
}

void TestRecordSwitch::namedPipeRefusedUnasked() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.csv"));
    const QByteArray name = QFile::encodeName(path);
    // The name is encoded once and kept, because both this call and the helper thread use its
    // bytes.
    QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    ConsoleRig rig;
    RecordSwitch *button = rig.form->recordSwitch();
    int existingAsked = 0;
    button->setQuestions([&] { return path; },
                         [&](const QString &) -> std::optional<RecordFile::Mode> {
                             ++existingAsked;
                             return RecordFile::Mode::Append;
                         });
    // Opening a named pipe used to wait for a reader for ever, the window frozen: a reader
    // comes by after a while to let it go, so that a hang fails instead of hanging the test.
    std::promise<void> clicked;
    // The helper has its own thread, since a hang would block this one. After 3 s without word
    // from the test it opens the read end, which does not wait with O_NONBLOCK, and so lets a
    // blocked open for writing return.
    auto release = std::async(std::launch::async, [&name, done = clicked.get_future()] {
        if (done.wait_for(std::chrono::seconds(3)) == std::future_status::timeout)
            ::close(::open(name.constData(), O_RDONLY | O_NONBLOCK));
    });
    ModalAnswers answers;
    answers.arm(); // the refusal's message
    QTest::mouseClick(button, Qt::LeftButton);
    // Comes before release.get(): the helper then leaves its wait at once instead of after the
    // full 3 s.
    clicked.set_value();
    release.get();
    QCOMPARE(existingAsked, 0); // append or replace means nothing for a pipe
    QVERIFY(!button->isChecked());
    QVERIFY(rig.form->recorder() == nullptr);
    // Polled, as the message may be answered after the click has returned.
    QVERIFY(waitUntil([&] { return answers.messages == 1; }));
    QVERIFY2(answers.lastMessage.contains(
                 QStringLiteral("%1 is a named pipe (FIFO), not a file").arg(path)),
             qPrintable(answers.lastMessage));
}

QTEST_MAIN(TestRecordSwitch)
#include "test_record_switch.moc"
