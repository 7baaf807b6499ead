#pragma once

#include "record_file.h"

#include <QString>
#include <QToolButton>
#include <functional>
#include <optional>

// The record switch in the main window's status line: "Rec", pressed while the scans are
// being recorded. Pressing it asks for the file (and, for a file that exists, whether to
// add to it or replace it); pressing it again ends the recording.
class RecordSwitch : public QToolButton {
    Q_OBJECT
public:
    // start opens a recording and says why not (or, when it opens, gives a note on the
    // file, or nothing); stop ends it.
    using Start = std::function<bool(const QString &path, RecordFile::Mode mode, QString *error)>;
    using Stop = std::function<void()>;

    RecordSwitch(Start start, Stop stop, QWidget *parent = nullptr);

    // Shows a recording into path as running, or none: why says why it stopped, if it did.
    void showRecording(const QString &path);
    void showStopped(const QString &why = QString());

    // How to treat a file that exists: asks the operator; nullopt when they cancel.
    using ExistingFileQuestion = std::function<std::optional<RecordFile::Mode>(const QString &)>;
    // The file dialog: the path chosen, or empty when cancelled.
    using FileQuestion = std::function<QString()>;
    // Tests answer in place of the operator.
    void setQuestions(FileQuestion file, ExistingFileQuestion existing);

private:
    void onClicked(bool checked);
    QString askFile();
    std::optional<RecordFile::Mode> askExisting(const QString &path);

    Start start_;
    Stop stop_;
    FileQuestion fileQuestion_;
    ExistingFileQuestion existingQuestion_;
};
