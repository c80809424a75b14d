// POSIX form of the archive reader's file-system operations (native builds only).
#include "archive/zipfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zipfs {

// Maps the reader's file operations onto POSIX descriptors. A handle lives from OpenRead or
// CreateNew, which allocate it, to Close or Commit, which close the descriptor and free it, so it
// must not be used after either. Failing system calls leave their text in a per-thread buffer
// through Remember, and LastErrorText hands that out until a later failure replaces it.
const char kSep = '/';

struct FILE_ {
    int fd;
};

static thread_local char gErr[160];

// Reads errno, so it must run before another call can change it; callers that fail without a
// system error set errno first.
static void Remember(const char* what) {
    snprintf(gErr, sizeof gErr, "%s: %s", what, strerror(errno));
}

FILE_* OpenRead(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Remember("open");
        return nullptr;
    }
    return new FILE_{fd};
}

bool Size(FILE_* f, uint64_t* size) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        Remember("fstat");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        Remember("not a plain file");
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ReadAt(FILE_* f, uint64_t offset, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        // pread may return fewer bytes than asked, so the loop goes on until n is used up. A
        // result of 0 is the end of the file and fails as EIO.
        ssize_t got = pread(f->fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            Remember("read");
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

FILE_* CreateNew(const char* path) {
    // O_EXCL fails when the name exists, even as a dangling link, so an existing file is never
    // opened or cut.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        Remember("create");
        return nullptr;
    }
    return new FILE_{fd};
}

bool Write(FILE_* f, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t put = write(f->fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            Remember("write");
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool SetDosTime(FILE_* f, uint16_t dosDate, uint16_t dosTime) {
    struct tm t;
    memset(&t, 0, sizeof t);
    // Example for the time: 0x6B2F gives hour 13, minute 25 and 15 * 2 = 30 seconds. A seconds
    // field of 30 or 31 would give 60 or 62 and is refused below.
    t.tm_year = ((dosDate >> 9) & 0x7f) + 80;
    t.tm_mon = ((dosDate >> 5) & 0x0f) - 1;
    t.tm_mday = dosDate & 0x1f;
    t.tm_hour = (dosTime >> 11) & 0x1f;
    t.tm_min = (dosTime >> 5) & 0x3f;
    t.tm_sec = (dosTime & 0x1f) * 2;
    t.tm_isdst = -1;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday == 0 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
        return false;
    time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1)) return false;
    struct timespec ts[2];
    ts[0].tv_sec = when;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    if (futimens(f->fd, ts) != 0) {
        Remember("futimens");
        return false;
    }
    return true;
}

bool Close(FILE_* f) {
    if (!f) return true;
    int rc = close(f->fd);
    if (rc != 0) Remember("close");
    delete f;
    return rc == 0;
}

bool Commit(FILE_* f, const char* tmpPath, const char* finalPath) {
    // Closing comes first because it can report a write failure; the final name is then left
    // untouched.
    if (!Close(f)) return false;
    struct stat st;
    if (lstat(finalPath, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        Remember("rename");
        return false;
    }
    if (rename(tmpPath, finalPath) != 0) {
        Remember("rename");
        return false;
    }
    return true;
}

bool Remove(const char* path) {
    if (unlink(path) != 0) {
        Remember("unlink");
        return false;
    }
    return true;
}

bool MakeDir(const char* path) {
    if (mkdir(path, 0755) != 0) {
        Remember("mkdir");
        return false;
    }
    return true;
}

bool RemoveDir(const char* path) {
    if (rmdir(path) != 0) {
        Remember("rmdir");
        return false;
    }
    return true;
}

Kind GetKind(const char* path) {
    struct stat st;
    // lstat does not follow links, so a link to a folder counts as KIND_FILE.
    if (lstat(path, &st) != 0) return KIND_NONE;
    if (S_ISDIR(st.st_mode)) return KIND_DIR;
    return KIND_FILE;
}

const char* LastErrorText() {
    return gErr;
}

}  // namespace zipfs
