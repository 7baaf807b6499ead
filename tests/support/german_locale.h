#pragma once

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>

// German number rules in both Qt's default locale and the C library's, as a program started
// with LANG=de_DE.UTF-8 has them, for as long as it lives. The C library's locale is built
// into a scratch folder so that the machine need not have it generated; active() says
// whether that worked.
class GermanLocale {
public:
    GermanLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString target = dir_.filePath(QStringLiteral("de_DE.UTF-8"));
        const int built =
            QProcess::execute(QStringLiteral("localedef"), {"-i", "de_DE", "-f", "UTF-8", target});
        if (built < 0 || !QFileInfo::exists(target))
            return;
        qputenv("LOCPATH", QFile::encodeName(dir_.path()));
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, "C.UTF-8");
        qunsetenv("LOCPATH");
        QLocale::setDefault(QLocale::c());
    }
    GermanLocale(const GermanLocale &) = delete;
    GermanLocale &operator=(const GermanLocale &) = delete;
    // The C library's decimal point is a comma now.
    bool active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    QTemporaryDir dir_;
    bool active_ = false;
};
