#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask the program to end (SIGTERM, SIGINT, SIGHUP, SIGQUIT and the
// others whose default action would end it unasked: see shutdown_signals.cpp) into a Qt
// signal on the user-interface thread, through a self-pipe: the handler itself only writes
// one byte, which is all it may safely do. A second such signal, or the first one's grace
// running out (ShutdownGrace), ends the program by the emergency path instead: "[s]"
// straight to the device and the signal's usual status. A signal that was ignored when the
// program started (nohup's SIGHUP, a background job's SIGINT) stays ignored.
// One instance per program.
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

    bool isActive() const { return notifier_ != nullptr; }

    // SIGPIPE and SIGXFSZ (a reader gone, the file size limit reached) are caught and
    // dropped, so that the write fails with EPIPE or EFBIG and is reported as a failed write
    // instead of ending the program with the robot driving. Caught rather than ignored, so
    // that programs started from this one get the default action back.
    static void ignoreWriteFailureSignals();

signals:
    void shutdownRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *notifier_ = nullptr;
};
