#pragma once

#include "exchange_observer.h"
#include "record_file.h"

#include <QByteArray>
#include <QObject>

// The exchange log: every command written and how it ended, and the link's events, one
// line each in the format of trace_line.h. Lines reach the file as they happen, under the
// same rules as a recording: nothing held back, a failed write stops the log with failed().
class ExchangeLog : public QObject, public ExchangeObserver {
    Q_OBJECT
public:
    explicit ExchangeLog(QObject *parent = nullptr);

    // On success *error holds a note for the operator, or is empty (see RecordFile::open).
    bool open(const QString &path, RecordFile::Mode mode, QString *error);
    void stop() { file_.close(); }
    bool isLogging() const { return file_.isOpen(); }
    QString path() const { return file_.path(); }

    // The word each outcome is logged as.
    static const char *outcomeWord(ExchangeOutcome outcome);

    void commandSent(const QByteArray &frame) override;
    void commandEnded(const QByteArray &frame, ExchangeOutcome outcome,
                      const QString &reply) override;
    void linkEvent(LinkEvent event, const QString &detail) override;

signals:
    void failed(const QString &message);

private:
    void write(const char *event, const QByteArray &text);

    RecordFile file_;
    QByteArray line_;
};
