#pragma once

#include "settings_file.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Form1;
class QAction;

// What the program keeps between runs in its settings file, gathered from its windows: the
// places and sizes of the main window and of the added windows the operator moved (the
// compass window keeps its place at the main window's bottom-left), the additions' own
// settings (the Steering window's declination, side and corners, the turn speed of
// "Calibrate by turning", the calibration file last used), and, only while "Remember
// settings" is ticked (off unless it was ticked in the last run), the start values of
// "Port", the speeds, "Rate", "+dx" and "+dy". Other parts add their own sections through
// file().addSection() before load().
class KeptSettings : public QObject {
    Q_OBJECT
public:
    KeptSettings(Form1 &form, const QString &path = SettingsFile::defaultPath(),
                 QObject *parent = nullptr);

    SettingsFile &file() { return file_; }
    // Reads the file and puts everything back; one line on standard error when it is ignored
    // (returned too). Before the main window is first shown.
    QString load();
    // Writes the file; why not, or empty.
    QString save();

    // The robot's name in the broker's topics in the last run with a broker, for a run whose
    // command line names none (--mqtt without --mqtt-name); empty if none was kept.
    QString brokerName() const { return brokerName_; }
    // The name this run uses, kept for the next.
    void setBrokerName(const QString &name) { brokerName_ = name; }

    // "Remember settings", in the status line's menu.
    QAction *rememberAction() const { return remember_; }

private:
    void addDescribed();
    void addWindows();
    void addSteering();
    void addCalibration();
    void addBroker();

    Form1 &form_;
    SettingsFile file_;
    QAction *remember_ = nullptr;
    // The Steering window's and the Calibration window's values, until they are made.
    QVariantMap steering_;
    QString turnSpeed_;
    QString brokerName_;
};
