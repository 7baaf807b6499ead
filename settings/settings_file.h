#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

// The program's settings kept between runs, in the desktop's usual place
// ($XDG_CONFIG_HOME/robot-compass/robot-compass.conf, ~/.config unless set): an INI file
// of sections, each owned by one part of the program, which says what it keeps, checks what
// it reads and puts it back. The file is taken whole or not at all: one that cannot be read,
// that another program wrote, or that holds a value no part would have written is ignored,
// and load() says why in one line. QtCore only.
class SettingsFile {
public:
    struct Section {
        QString name;                                      // the INI group: "steering"
        std::function<QVariantMap()> save;                 // what to keep now
        std::function<QString(const QVariantMap &)> check; // why it is absurd; empty if not
        std::function<void(const QVariantMap &)> restore;  // puts it back
    };

    static constexpr const char *kFormat = "robot-compass settings 1";
    static constexpr qint64 kMaxBytes = 64 * 1024;

    explicit SettingsFile(QString path = defaultPath());
    static QString defaultPath();
    const QString &path() const { return path_; }

    // A part of the program that keeps settings (more can be added by any part: the steering,
    // a learned robot kept with its calibration, ...).
    void addSection(Section section);

    // Reads the file and restores every section; false, restoring nothing, with *why set
    // when the file is there but ignored (a missing file is no failure: *why stays empty).
    bool load(QString *why);
    // Writes what every section keeps now; false with *why when it cannot.
    bool save(QString *why) const;

private:
    QString path_;
    std::vector<Section> sections_;
};
