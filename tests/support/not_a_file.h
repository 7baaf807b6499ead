#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// Paths that a file of the program's own must be refused at, each with the words that say
// why: a named pipe (whose open would wait for a writer), an endless device, and a sparse
// file far larger than any the program reads.
namespace notafile {

inline void addRows() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("named pipe") << "fifo"
                                << "is a named pipe (FIFO), not a file";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "/dev/zero is a device, not a file";
    QTest::newRow("1 GB sparse file") << "sparse"
                                      << "is too large";
}

// Makes the row's kind at dir/name, or names the device; empty if it could not be made.
inline QString make(const QTemporaryDir &dir, const QString &name, const QString &kind) {
    const QString path = dir.filePath(name);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    if (kind == QLatin1String("sparse")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(1LL << 30) ? path : QString();
    }
    return kind;
}

} // namespace notafile
