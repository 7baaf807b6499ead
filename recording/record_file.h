#pragma once

#include <QString>
#include <cstddef>

// A file that a recording or a log writes line by line, each line handed to the kernel in
// one write(2) the moment it is complete. Nothing is held in a buffer of our own, so a
// process killed with SIGKILL leaves every line written before it: a line that write(2)
// returned is in the kernel's page cache and reaches the disk without us. fsync would only
// add safety against the machine itself crashing, at the cost of a disk flush per line.
class RecordFile {
public:
    // What to do when the file already exists.
    enum class Mode {
        New,     // refuse it
        Append,  // add to its end
        Replace, // empty it first
    };

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens (creates) the file; on failure *error says why in plain words.
    bool open(const QString &path, Mode mode, QString *error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    QString path() const { return path_; }
    // The file held nothing when it was opened: a header is due.
    bool startedEmpty() const { return startedEmpty_; }

    // Writes the whole line or, on failure, nothing: what a failed write left of the line is
    // cut off again, so the file never ends in half a line. On failure *error says why and
    // the file is closed. Also fails once the file has been deleted (or its folder removed)
    // under us, as everything written from then on would be lost.
    bool write(const char *data, std::size_t size, QString *error);

private:
    QString failure(const QString &what, int error) const;

    int fd_ = -1;
    QString path_;
    bool startedEmpty_ = true;
    bool regular_ = false;
    long long size_ = 0; // bytes in the file after the last whole line
};
