#include "record_switch.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kIdleTip = QStringLiteral(
    "Record every scan into a CSV file, one row each, from now on (Ctrl+R); press again to "
    "stop. The command line's --record does the same.");

} // namespace

RecordSwitch::RecordSwitch(Start start, Stop stop, QWidget *parent)
    : QToolButton(parent), start_(std::move(start)), stop_(std::move(stop)) {
    setObjectName(QStringLiteral("ButtonRecord"));
    setText(QStringLiteral("Rec"));
    setCheckable(true);
    setAutoRaise(false);
    setToolTip(kIdleTip);
    connect(this, &QToolButton::clicked, this, &RecordSwitch::onClicked);
}

void RecordSwitch::setQuestions(FileQuestion file, ExistingFileQuestion existing) {
    fileQuestion_ = std::move(file);
    existingQuestion_ = std::move(existing);
}

void RecordSwitch::showRecording(const QString &path) {
    setChecked(true);
    // Pressed alone is easy to miss in a status line: a red dot says it is recording.
    setText(QStringLiteral("\u25CF Rec"));
    QPalette red = palette();
    red.setColor(QPalette::ButtonText, QColor(200, 0, 0));
    setPalette(red);
    setToolTip(QStringLiteral("Recording every scan into %1; press to stop (Ctrl+R)").arg(path));
}

void RecordSwitch::showStopped(const QString &why) {
    setChecked(false);
    setText(QStringLiteral("Rec"));
    setPalette(QPalette());
    setToolTip(why.isEmpty() ? kIdleTip : why + QStringLiteral("\n") + kIdleTip);
}

void RecordSwitch::onClicked(bool checked) {
    if (!checked) {
        stop_();
        return;
    }
    setChecked(false); // until a recording has really begun
    const QString path = askFile();
    if (path.isEmpty())
        return;
    // Only a file has rows to keep or replace; anything else is added to, or refused.
    RecordFile::Mode mode =
        QFileInfo::exists(path) ? RecordFile::Mode::Append : RecordFile::Mode::New;
    if (QFileInfo(path).isFile()) {
        const std::optional<RecordFile::Mode> answer = askExisting(path);
        if (!answer)
            return;
        mode = *answer;
    }
    QString error;
    if (!start_(path, mode, &error)) {
        QMessageBox::warning(window(), tr("Record"), tr("Not recording: %1.").arg(error));
        showStopped(tr("Not recording: %1.").arg(error));
    } else if (!error.isEmpty()) {
        // A note on the file (its cut last line was ended): kept where the recording is shown.
        setToolTip(error + QStringLiteral(".\n") + toolTip());
    }
}

QString RecordSwitch::askFile() {
    if (fileQuestion_)
        return fileQuestion_();
    QFileDialog dialog(window(), tr("Record the scans into"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A file that exists gets one question of our own, append, replace or cancel, rather
    // than the dialog's "replace it?" followed by ours.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(tr("Comma-separated values (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The home folder, not the current one (the source tree when started by tools/run.sh).
    dialog.setDirectory(QDir::home());
    dialog.selectFile(
        QStringLiteral("compass-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

std::optional<RecordFile::Mode> RecordSwitch::askExisting(const QString &path) {
    if (existingQuestion_)
        return existingQuestion_(path);
    QMessageBox box(QMessageBox::Question, tr("Record"),
                    tr("%1 already exists. Add the new rows to its end, or replace it?")
                        .arg(QFileInfo(path).fileName()),
                    QMessageBox::Cancel, window());
    QPushButton *append = box.addButton(tr("Append"), QMessageBox::AcceptRole);
    QPushButton *replace = box.addButton(tr("Replace"), QMessageBox::DestructiveRole);
    box.setDefaultButton(append);
    box.exec();
    if (box.clickedButton() == append)
        return RecordFile::Mode::Append;
    if (box.clickedButton() == replace)
        return RecordFile::Mode::Replace;
    return std::nullopt;
}
