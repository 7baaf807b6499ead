#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal through a signalfd. block() must run
// before any thread starts, so no thread takes the signals the ordinary way.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static void block();

    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isValid() const { return fd_ >= 0; }

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
};
