/* Bench only: a FUSE file system holding one file, disk.img, that reads as a backing image
 * except where a list of bad areas says otherwise: a read touching one of them waits DELAY_US
 * (a failing drive retries) and fails with EIO, as a dying disk does. Both imaging tools of
 * bench/image.sh read the same file, so they meet the same faults.
 *
 *   faulty-disk BACKING BAD-AREAS DELAY_US MOUNTPOINT [FUSE options]
 * BAD-AREAS: lines "OFFSET LENGTH" in bytes.
 * Reads are passed through as asked (direct I/O: no page cache, no read-ahead). */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_AREAS 4096

static int backing_fd = -1;
static off_t backing_size;
static long delay_us;
static struct { off_t offset, length; } areas[MAX_AREAS];
static int area_count;

static int fd_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/disk.img") == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = backing_size;
        return 0;
    }
    return -ENOENT;
}

static int fd_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info *fi,
                      enum fuse_readdir_flags flags)
{
    (void)off; (void)fi; (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "disk.img", NULL, 0, 0);
    return 0;
}

static int fd_open(const char *path, struct fuse_file_info *fi)
{
    if (strcmp(path, "/disk.img") != 0)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    fi->direct_io = 1;
    return 0;
}

static int fd_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi)
{
    (void)path; (void)fi;
    if (off >= backing_size)
        return 0;
    if ((off_t)size > backing_size - off)
        size = (size_t)(backing_size - off);
    for (int i = 0; i < area_count; ++i)
        if (off < areas[i].offset + areas[i].length && areas[i].offset < off + (off_t)size) {
            if (delay_us > 0)
                usleep((useconds_t)delay_us);
            return -EIO;
        }
    ssize_t n = pread(backing_fd, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static const struct fuse_operations ops = {
    .getattr = fd_getattr,
    .readdir = fd_readdir,
    .open = fd_open,
    .read = fd_read,
};

int main(int argc, char *argv[])
{
    if (argc < 5) {
        fprintf(stderr, "usage: faulty-disk BACKING BAD-AREAS DELAY_US MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    backing_fd = open(argv[1], O_RDONLY);
    if (backing_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    backing_size = lseek(backing_fd, 0, SEEK_END);
    FILE *list = fopen(argv[2], "r");
    if (!list) {
        perror(argv[2]);
        return 1;
    }
    long long o, l;
    while (area_count < MAX_AREAS && fscanf(list, "%lld %lld", &o, &l) == 2) {
        areas[area_count].offset = (off_t)o;
        areas[area_count].length = (off_t)l;
        ++area_count;
    }
    fclose(list);
    delay_us = atol(argv[3]);
    /* FUSE sees: program MOUNTPOINT [options] */
    char **fargs = calloc((size_t)argc, sizeof *fargs);
    int n = 0;
    fargs[n++] = argv[0];
    for (int i = 4; i < argc; ++i)
        fargs[n++] = argv[i];
    return fuse_main(n, fargs, &ops, NULL);
}
