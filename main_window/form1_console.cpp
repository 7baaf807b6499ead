// The command console: "cmd" and "go" send a command body, "resp" and "ok" show how it
// ended, Up and Down walk the commands sent before, "log" lists them all.
#include "form1.h"

#include "console_log_window.h"
#include "ui_units.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

void Form1::onCmdGoClicked() {
    const QString command = TextCmdDebug->text();
    // No wait here: the reply is shown when it comes, and "go" can be pressed meanwhile.
    session_.sendConsole(
        command, [this, command](ConsoleLog::Result result) { onCmdGoEnded(result, command); });
}

void Form1::onCmdGoEnded(ConsoleLog::Result result, const QString &command) {
    // "resp" keeps showing the reply held from before when nothing was sent; the status
    // line says why.
    if (result == ConsoleLog::Result::Refused)
        run_.status().setFailure(tr("\"go\" sent nothing: %1").arg(session_.lastRefusal()));
    else if (const QString notSent = OperatorCommands::notSentText(result, command);
             !notSent.isEmpty())
        run_.status().setFailure(notSent);
    CheckCmdOk->setEnabled(false);
    ui::showText(TextRespDebug, exchange().reply());
    CheckCmdOk->setChecked(result == ConsoleLog::Result::InTime);
    CheckCmdOk->setEnabled(true);
}

void Form1::showConsoleLog() {
    if (!logWindow_)
        logWindow_ = std::make_unique<ConsoleLogWindow>(session_.consoleLog());
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
}

bool Form1::eventFilter(QObject *watched, QEvent *event) {
    if (watched == TextCmdDebug && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            std::optional<QString> text;
            if (key->key() == Qt::Key_Up)
                text = session_.history().older(TextCmdDebug->text());
            else if (key->key() == Qt::Key_Down)
                text = session_.history().newer();
            else
                return false;
            if (text)
                TextCmdDebug->setText(*text);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
