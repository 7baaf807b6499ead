#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

// A file that a recording or a log writes line by line, each line handed to the kernel in
// one write(2) the moment it is complete. Nothing is held in a buffer of our own, so a
// process killed with SIGKILL leaves every line written before it: a line that write(2)
// returned is in the kernel's page cache and reaches the disk without us. fsync would only
// add safety against the machine itself crashing, at the cost of a disk flush per line.
//
// One program writes a file at a time: it holds an flock(2) on it while open, and every
// line goes to the end (O_APPEND). Standard output, a terminal or a pipe is written without
// blocking: a reader that falls behind or goes away stops the writing instead.
class RecordFile {
public:
    // What to do when the file already exists.
    enum class Mode {
        New,     // refuse it
        Append,  // add to its end
        Replace, // empty it first
    };
    // Why the last write failed, for saying what became of the lines before it.
    enum class Failure {
        None,
        Write,        // the file could not be written (a full disk...): the lines before stay
        Deleted,      // the file was deleted: the lines went with it
        ReaderGone,   // the pipe's reader closed it
        ReaderBehind, // the pipe's reader does not keep up
    };

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens (creates) the file; on failure *error says why in plain words. With header, an
    // existing file that does not begin with it is refused (with notOurs as the reason)
    // when appending. On success *error is a note for whoever opened it, or empty: a file
    // that ended in a cut line has that line ended first, so no new line is glued to it.
    bool open(const QString &path, Mode mode, QString *error, const QByteArray &header = {},
              const QString &notOurs = {});
    void close();
    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    // The file held nothing when it was opened: a header is due.
    bool startedEmpty() const { return startedEmpty_; }

    // Writes the whole line or, on failure, nothing: what a failed write left of the line is
    // cut off again, so the file never ends in half a line. On failure *error says why,
    // failure() which kind it was, and the file is closed. Also fails once the file has been
    // deleted (or its folder removed) under us, as everything written from then on would be
    // lost.
    bool write(const char *data, std::size_t size, QString *error);
    Failure failure() const { return failure_; }

    // What became of the lines written before a failure, as a sentence; unit names them
    // ("rows", "lines").
    static QString keptText(Failure failure, const QString &unit);

private:
    bool fail(Failure failure, const QString &text, QString *error);
    bool prepare(Mode mode, const QByteArray &header, const QString &notOurs, QString *error);
    void takeBack(const char *data, std::size_t size);
    QString failure(const QString &what, int error) const;

    int fd_ = -1;
    QString path_;
    bool startedEmpty_ = true;
    bool stream_ = false;
    Failure failure_ = Failure::None;
};
