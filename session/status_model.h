#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

// What the main window's status line says, kept free of widgets: the link's state in words,
// during a run the scans per second achieved and the share that brought a reading, and the
// last failure, which stays until the next "Start".
class StatusModel : public QObject {
    Q_OBJECT
public:
    explicit StatusModel(QObject *parent = nullptr);

    // What the link is doing; while an open link's robot has not answered for a second or
    // more, that instead of what the link last said of it.
    QString linkText() const { return silent_.isEmpty() ? link_ : silent_; }
    // Empty outside a run and until the run's first second has been measured.
    QString runText() const { return run_; }
    QString failureText() const { return failure_; }
    // A condition the operator should know of while it lasts (an offset box that holds no
    // number); empty when there is none.
    QString noticeText() const;
    // The confirmation of the operator's last file action, shown for kMessageMs.
    QString messageText() const { return message_; }

    // How often sample() is called during a run.
    static constexpr int kSampleMs = 1000;
    static constexpr int kMessageMs = 10000;

public slots:
    void setLinkStatus(const QString &text);
    void setFailure(const QString &text);
    void setNotice(const QString &text);
    // A close was refused because a run was on: the run stops, and the operator is told how
    // to quit, until the next "Start".
    void closeRefused();
    void pictureSaved(const QString &path);
    void recordingStarted(const QString &path);
    void recordingEnded(const QString &path);
    // An automatic mode was ended by a rule of the steering (a frozen compass, say): why.
    void steeringStopped(const QString &why);

    // "Start" was taken: the last run's failure no longer applies.
    void startPressed();
    // The run is on from nowMs (any monotonic clock in milliseconds).
    void runStarted(qint64 nowMs);
    // One scan ended; reading tells whether it brought a reading.
    void scanFinished(bool reading);
    // An exchange with the robot ended at nowMs: answered, or timed out.
    void exchangeEnded(bool answered, qint64 nowMs);
    // Turns the scans since the last sample into the run's text. connectedTo: how the link's
    // text begins while the link is open ("Connected to /dev/ttyS0 (115200 8N1)"), empty
    // while it is not; a robot silent for a second or more is then told after it.
    void sample(qint64 nowMs, const QString &connectedTo = QString());
    void runEnded();

signals:
    void changed();

private:
    void setRunText(const QString &text);
    void setSilent(const QString &text);
    void setMessage(const QString &text);
    // Sets one of the texts, telling of it only when it changes.
    void update(QString &field, const QString &text);

    QString link_;
    QString run_;
    QString failure_;
    QString notice_;
    bool closeRefused_ = false;
    QString message_;
    QTimer messageTimer_;
    QString silent_;
    std::optional<qint64> silentSince_; // when the robot began not to answer; none: it answers
    bool running_ = false;
    qint64 sampleStart_ = 0;
    int scans_ = 0;
    int readings_ = 0;
};
