#pragma once

#include <QString>

// A symlink with a stable name pointing at the terminal. It replaces only a symlink that
// points at some /dev/pts/N (a leftover of an earlier run), and on removal deletes the link
// only while it still points at our terminal.
class LinkSymlink {
public:
    LinkSymlink() = default;
    LinkSymlink(const LinkSymlink &) = delete;
    LinkSymlink &operator=(const LinkSymlink &) = delete;
    ~LinkSymlink() { remove(); }

    bool create(const QString &linkPath, const QString &target, QString *error);
    void remove();

private:
    QString linkPath_;
    QString target_;
};
