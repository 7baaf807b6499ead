#pragma once

#include <QObject>
#include <QString>

// What the main window's status line says, kept free of widgets: the link's state in words,
// during a run the scans per second achieved and the share that brought a reading, and the
// last failure, which stays until the next "Start".
class StatusModel : public QObject {
    Q_OBJECT
public:
    explicit StatusModel(QObject *parent = nullptr);

    QString linkText() const { return link_; }
    // Empty outside a run and until the run's first second has been measured.
    QString runText() const { return run_; }
    QString failureText() const { return failure_; }

    // How often sample() is called during a run.
    static constexpr int kSampleMs = 1000;

public slots:
    void setLinkStatus(const QString &text);
    void setFailure(const QString &text);

    // "Start" was taken: the last run's failure no longer applies.
    void startPressed();
    // The run is on from nowMs (any monotonic clock in milliseconds).
    void runStarted(qint64 nowMs);
    // One scan ended; reading tells whether it brought a reading.
    void scanFinished(bool reading);
    // Turns the scans since the last sample into the run's text.
    void sample(qint64 nowMs);
    void runEnded();

signals:
    void changed();

private:
    void setRunText(const QString &text);

    QString link_;
    QString run_;
    QString failure_;
    bool running_ = false;
    qint64 sampleStart_ = 0;
    int scans_ = 0;
    int readings_ = 0;
};
