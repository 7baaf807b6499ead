#pragma once

#include <QFile>
#include <QString>
#include <csignal>
#include <sys/resource.h>

// While it lives, no regular file of this process grows beyond bytes: a write that would is
// cut short there, and the next fails (EFBIG), as on a disk that fills up. SIGXFSZ, which
// the kernel sends for it, is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes) {
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return ok_; }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

// Writes a recording of at least bytes (header, then rows without readings) to stand in
// front of a FileSizeLimit; returns its size, -1 if it could not.
inline qint64 writeRecordingOfSize(const QString &path, const QByteArray &header, qint64 bytes) {
    QByteArray text = header;
    while (text.size() < bytes)
        text += "2026-12-22T10:00:57.042Z,0.100,,,,,,,,,,,,0\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return -1;
    return text.size();
}
