#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// The robot's end of a pseudo-terminal. The host opens slavePath() as its serial device.
class PtyEndpoint : public QObject {
    Q_OBJECT
public:
    explicit PtyEndpoint(QObject *parent = nullptr);
    ~PtyEndpoint() override;

    bool open(QString *error);
    QString slavePath() const { return slavePath_; }

    // Queues bytes for the host; whatever the terminal cannot take now goes out when it can.
    void write(const QByteArray &bytes);

signals:
    void received(const QByteArray &bytes);
    // A host closed its end of the line (everything it wrote before has been received).
    void hostClosed();

private:
    void onReadable();
    void onOpenOrClose();
    void onWritable();
    void flush();

    int masterFd_ = -1;
    int slaveFd_ = -1;
    QString slavePath_;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    int watchFd_ = -1;
    QSocketNotifier *watchNotifier_ = nullptr;
    QTimer *readRetry_ = nullptr;
    QByteArray backlog_;
};
