// A disk that answers "input/output error" when told to, for the tests of files that
// the disk refuses: a FUSE file system that passes everything through to a folder of
// its own, except that while the folder holds ".fail-writes" every write, sync and
// rename answers EIO, and while it holds ".fail-reads" every open for reading and read
// does; a marker that lists paths, one a line, fails those alone (the marker files
// themselves are not shown). Plain C++ over libfuse3, no Qt.
//
//   qm_failing_disk <backing folder> <mount point>    (stays in the foreground)

#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string g_backing;

std::string real(const char *path) { return g_backing + path; }

// Whether the marker is there and names path: an empty marker names every file, else
// it holds the paths it fails, one a line ("/auth/accounts.json").
bool marked(const char *name, const char *path) {
    FILE *marker = std::fopen((g_backing + "/" + name).c_str(), "r");
    if (!marker)
        return false;
    bool any = false;
    bool named = false;
    char line[4096];
    while (std::fgets(line, sizeof line, marker)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0')
            continue;
        any = true;
        named = named || (path && std::strcmp(line, path) == 0);
    }
    std::fclose(marker);
    return !any || named;
}
bool writesFail(const char *path = nullptr) { return marked(".fail-writes", path); }
bool readsFail(const char *path = nullptr) { return marked(".fail-reads", path); }
bool isMarker(const char *path) {
    return std::strcmp(path, "/.fail-writes") == 0 || std::strcmp(path, "/.fail-reads") == 0;
}

int result(int r) { return r < 0 ? -errno : r; }

int doGetattr(const char *path, struct stat *st, fuse_file_info *) {
    if (isMarker(path))
        return -ENOENT;
    return result(::lstat(real(path).c_str(), st));
}

int doReaddir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags) {
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (dirent *e = ::readdir(dir)) {
        if (std::strcmp(path, "/") == 0 &&
            (std::strcmp(e->d_name, ".fail-writes") == 0 || std::strcmp(e->d_name, ".fail-reads") == 0))
            continue;
        fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    ::closedir(dir);
    return 0;
}

// What the tests read must come from the folder each time, not from a cache: every
// file is opened for direct I/O, except SQLite's shared-memory index ("-shm"), which
// SQLite maps into memory (FUSE refuses a shared map of a file opened for direct I/O).
void openDirect(const char *path, fuse_file_info *fi) {
    const std::size_t n = std::strlen(path);
    fi->direct_io = !(n >= 4 && std::strcmp(path + n - 4, "-shm") == 0);
}

int doOpen(const char *path, fuse_file_info *fi) {
    if ((fi->flags & O_ACCMODE) != O_WRONLY && readsFail(path))
        return -EIO;
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    openDirect(path, fi);
    return 0;
}

int doCreate(const char *path, mode_t mode, fuse_file_info *fi) {
    const int fd = ::open(real(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    openDirect(path, fi);
    return 0;
}

int doRead(const char *path, char *buf, size_t size, off_t offset, fuse_file_info *fi) {
    if (readsFail(path))
        return -EIO;
    return result(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, size, offset)));
}

int doWrite(const char *path, const char *buf, size_t size, off_t offset, fuse_file_info *fi) {
    if (writesFail(path))
        return -EIO;
    return result(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buf, size, offset)));
}

int doFsync(const char *, int, fuse_file_info *fi) {
    if (writesFail())
        return -EIO;
    return result(::fsync(static_cast<int>(fi->fh)));
}

int doFsyncdir(const char *, int, fuse_file_info *) { return writesFail() ? -EIO : 0; }

int doFlush(const char *, fuse_file_info *) { return writesFail() ? -EIO : 0; }

int doRelease(const char *, fuse_file_info *fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int doRename(const char *from, const char *to, unsigned int flags) {
    if (flags != 0)
        return -EINVAL;
    if (writesFail())
        return -EIO;
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

int doLink(const char *from, const char *to) {
    if (writesFail())
        return -EIO;
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int doUnlink(const char *path) { return result(::unlink(real(path).c_str())); }
int doMkdir(const char *path, mode_t mode) { return result(::mkdir(real(path).c_str(), mode)); }
int doRmdir(const char *path) { return result(::rmdir(real(path).c_str())); }
int doChmod(const char *path, mode_t mode, fuse_file_info *fi) {
    return result(fi ? ::fchmod(static_cast<int>(fi->fh), mode) : ::chmod(real(path).c_str(), mode));
}
int doChown(const char *path, uid_t uid, gid_t gid, fuse_file_info *) {
    return result(::lchown(real(path).c_str(), uid, gid));
}
int doTruncate(const char *path, off_t size, fuse_file_info *fi) {
    if (writesFail())
        return -EIO;
    return result(fi ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(real(path).c_str(), size));
}
int doUtimens(const char *path, const timespec tv[2], fuse_file_info *) {
    return result(::utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}
int doAccess(const char *path, int mask) { return result(::access(real(path).c_str(), mask)); }
// The room of the folder behind it (without this a FUSE disk tells 0 bytes free, which a
// program reads as a full disk).
int doStatfs(const char *path, struct statvfs *st) { return result(::statvfs(real(path).c_str(), st)); }

void *doInit(fuse_conn_info *, fuse_config *config) {
    // Nothing is cached (each open says whether it is direct, see openDirect).
    config->direct_io = 0;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <backing folder> <mount point>\n", argv[0]);
        return 2;
    }
    char *resolved = ::realpath(argv[1], nullptr);
    if (!resolved) {
        std::perror(argv[1]);
        return 2;
    }
    g_backing = resolved;
    std::free(resolved);
    fuse_operations ops{};
    ops.init = doInit;
    ops.getattr = doGetattr;
    ops.readdir = doReaddir;
    ops.open = doOpen;
    ops.create = doCreate;
    ops.read = doRead;
    ops.write = doWrite;
    ops.fsync = doFsync;
    ops.fsyncdir = doFsyncdir;
    ops.flush = doFlush;
    ops.release = doRelease;
    ops.rename = doRename;
    ops.link = doLink;
    ops.unlink = doUnlink;
    ops.mkdir = doMkdir;
    ops.rmdir = doRmdir;
    ops.chmod = doChmod;
    ops.chown = doChown;
    ops.truncate = doTruncate;
    ops.statfs = doStatfs;
    ops.utimens = doUtimens;
    ops.access = doAccess;
    // Foreground, one thread, and every user may use it (the tests run some stores as
    // nobody); the test ends it with its mount.
    char name[] = "qm_failing_disk";
    char foreground[] = "-f";
    char single[] = "-s";
    char options[] = "-o";
    char others[] = "allow_other,default_permissions,fsname=qm-failing-disk";
    char *args[] = {name, foreground, single, options, others, argv[2], nullptr};
    return fuse_main(6, args, &ops, nullptr);
}
