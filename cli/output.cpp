#include "cli/output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "cli/options.h"
#include "cli/signals.h"
#include "image/png_writer.h"

namespace {

// Writes the whole content to an open stream; false with the reason.
using Content = std::function<bool(std::FILE *fp, std::string *error)>;

// The longest temporary's name, as the stop signals' handler keeps it.
constexpr size_t kTempPathMax = PATH_MAX + 32;

// Before each file: the stop signals' handler, which removes the temporary, set again since a
// library may have set its own since the last file; once, SIGXFSZ ignored so that a write beyond
// the file-size limit fails with EFBIG instead of ending the process, and the mode a new file gets.
mode_t prepare()
{
    catchStops();
    static const mode_t newMode = [] {
        signal(SIGXFSZ, SIG_IGN);
        const mode_t mask = umask(0);   // the only way to read it; set back at once
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return newMode;
}

bool fail(std::string *error, int err = errno)
{
    *error = std::strerror(err);
    return false;
}

bool endsWith(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// "dir/" for "dir/name", "" for a bare name.
std::string directoryOf(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

// Follows symbolic links from path to the name finally written: an existing file that is not a
// link, or a name that does not exist yet (a dangling link is written through, as the shell's >
// does). *st is that name's lstat; st_mode 0 when it does not exist.
bool resolve(const std::string &path, std::string *target, struct stat *st, std::string *error)
{
    std::string p = path;
    for (int hops = 0; hops <= 40; hops++) {
        if (lstat(p.c_str(), st) != 0) {
            if (errno != ENOENT) return fail(error);
            st->st_mode = 0;
            *target = p;
            return true;
        }
        if (!S_ISLNK(st->st_mode)) {
            *target = p;
            return true;
        }
        // A link to a pipe, socket or device is written through in place. This also covers the
        // links of /proc/self/fd (/dev/stdout, /dev/fd/N, bash's >(...)), whose text ("pipe:[N]")
        // names no file: followed as text, it would lead to a temporary in /proc.
        struct stat followed {};
        if (stat(p.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode) && !S_ISDIR(followed.st_mode)) {
            *target = p;
            *st = followed;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), link, sizeof link);
        if (n <= 0 || n == ssize_t(sizeof link)) return fail(error, n < 0 ? errno : ENAMETOOLONG);
        const std::string to(link, size_t(n));
        p = to[0] == '/' ? to : directoryOf(p) + to;
    }
    return fail(error, ELOOP);
}

// The content on a stream that stays open, flushed, with the first failure reported.
bool writeStream(std::FILE *fp, const Content &content, std::string *error)
{
    if (!content(fp, error)) return false;
    if (std::fflush(fp) != 0 || std::ferror(fp)) return fail(error);
    return true;
}

bool refuseTerminal(int fd, bool binary, std::string *error)
{
    if (!binary || !isatty(fd)) return false;
    *error = "pixels are not written to a terminal";
    return true;
}

// A special file or standard output: written in place.
bool writeDirect(int fd, bool binary, const Content &content, std::string *error)
{
    if (refuseTerminal(fd, binary, error)) return false;
    std::FILE *fp = fdopen(fd, "wb");
    if (!fp) return fail(error);
    const bool ok = writeStream(fp, content, error);
    if (std::fclose(fp) != 0 && ok) return fail(error);
    return ok;
}

// The new file's permissions and owner: those of the file it replaces (old is null for a new one).
void setModeAndOwner(int fd, const struct stat *old, mode_t newMode)
{
    if (!old) {
        fchmod(fd, newMode);
        return;
    }
    mode_t mode = old->st_mode & 0777;   // set-id bits are never carried onto new content
    if ((old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Our own group would share what the old file's group was given.
        struct stat now {};
        if (fstat(fd, &now) != 0 || now.st_gid != old->st_gid) mode &= ~mode_t(S_IRWXG);
    }
    fchmod(fd, mode);
}

// Creates the temporary for target, known to the signal handler from the moment it exists: its
// descriptor, with its name in name, or -1 with the reason.
int createTemp(const std::string &target, char (&name)[kTempPathMax], std::string *error)
{
    // In the target's own directory, so the rename stays on one file system; a short name, since a
    // suffix on the target's name could pass the limit on names for one that itself fits.
    const std::string pattern = directoryOf(target) + ".rotbench-cli-XXXXXX";
    if (pattern.size() >= kTempPathMax) return fail(error, ENAMETOOLONG), -1;
    std::memcpy(name, pattern.c_str(), pattern.size() + 1);

    // Signals wait until the handler knows the name, so no temporary escapes it.
    const StopsBlocked blocked;
    // O_CREAT | O_EXCL under a random name: a planted file or link at that name makes it pick
    // another, never follow the link.
    const int fd = mkostemp(name, O_CLOEXEC);
    const int createErrno = errno;
    if (fd >= 0) removeOnStop(name);
    if (fd < 0) fail(error, createErrno);
    return fd;
}

// A regular file or a new name: the temporary beside it, then the rename.
bool replaceFile(const std::string &target, const struct stat *old, mode_t newMode, const Content &content,
                 std::string *error)
{
    char name[kTempPathMax];
    const int fd = createTemp(target, name, error);
    if (fd < 0) return false;

    setModeAndOwner(fd, old, newMode);
    std::FILE *fp = fdopen(fd, "wb");
    bool ok = fp && writeStream(fp, content, error);
    if (!fp) fail(error), close(fd);
    // On disk before it takes the name: a crash after the rename must not leave an empty file.
    if (ok && fsync(fileno(fp)) != 0) ok = fail(error);
    if (fp && std::fclose(fp) != 0 && ok) ok = fail(error);
    if (ok && std::rename(name, target.c_str()) != 0) ok = fail(error);
    if (!ok) unlink(name);
    removeOnStop(nullptr);
    return ok;
}

// The descriptor of this process that a /proc/self/fd or /dev/fd link names, or -1. Such a link
// to a socket cannot be opened again; the descriptor itself is written.
int ownDescriptor(const std::string &path)
{
    for (const char *dir : {"/proc/self/fd/", "/dev/fd/"}) {
        const size_t n = std::strlen(dir);
        if (path.compare(0, n, dir) != 0) continue;
        if (const std::optional<int> fd = wholeNumber(path.substr(n), 0, INT_MAX)) return *fd;
    }
    return path == "/dev/stdout" ? STDOUT_FILENO : path == "/dev/stderr" ? STDERR_FILENO : -1;
}

// A special file found by resolve, opened for writing. Blocks, as the shell's > does, until a FIFO
// has a reader. O_NOFOLLOW unless resolve stopped at a link: none planted since is followed.
int openSpecial(const std::string &target)
{
    struct stat st {};
    const bool link = lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    const int own = link ? ownDescriptor(target) : -1;
    if (own >= 0) return fcntl(own, F_DUPFD_CLOEXEC, 0);
    return open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
}

bool writeFile(const std::string &path, bool binary, const Content &content, std::string *error)
{
    const mode_t newMode = prepare();
    if (path == "-") {
        if (refuseTerminal(STDOUT_FILENO, binary, error)) return false;
        return writeStream(stdout, content, error);
    }
    std::string target;
    struct stat st {};
    if (!resolve(path, &target, &st, error)) return false;
    if (st.st_mode == 0 || S_ISREG(st.st_mode)) return replaceFile(target, st.st_mode ? &st : nullptr, newMode, content, error);
    if (S_ISDIR(st.st_mode)) return fail(error, EISDIR);
    const int fd = openSpecial(target);
    if (fd < 0) return fail(error);
    struct stat now {};
    if (fstat(fd, &now) != 0 || S_ISREG(now.st_mode)) {
        close(fd);
        *error = "replaced by a regular file while being opened";
        return false;
    }
    return writeDirect(fd, binary, content, error);
}

bool writeBytes(std::FILE *fp, const void *bytes, size_t size, std::string *error)
{
    return std::fwrite(bytes, 1, size, fp) == size || fail(error);
}

}  // namespace

OutputFormat formatOf(const std::string &path)
{
    return endsWith(path, ".png") ? OutputFormat::Png : OutputFormat::Raw;
}

bool writeOutput(const std::string &path, OutputFormat format, const Pixel *pixels, std::string *error)
{
    return writeFile(path, true, [&](std::FILE *fp, std::string *err) {
        // Little-endian words hold R, G, B, A in memory order, the raw file's byte order.
        return format == OutputFormat::Png ? writePNG(fp, pixels, err)
                                           : writeBytes(fp, pixels, sizeof(Pixel) * kPixels, err);
    }, error);
}

bool writeText(const std::string &path, const std::string &text, std::string *error)
{
    return writeFile(path, false, [&](std::FILE *fp, std::string *err) {
        return writeBytes(fp, text.data(), text.size(), err);
    }, error);
}

bool checkOutputPath(const std::string &path, std::string *error)
{
    if (path == "-") return true;
    std::string target;
    struct stat st {};
    if (!resolve(path, &target, &st, error)) return false;
    if (st.st_mode != 0 && S_ISDIR(st.st_mode)) return fail(error, EISDIR);
    if (st.st_mode != 0 && !S_ISREG(st.st_mode)) return true;
    // The real temporary, made and removed: permission bits say nothing of /proc, /sys or a
    // read-only mount to root.
    prepare();
    char name[kTempPathMax];
    const int fd = createTemp(target, name, error);
    if (fd < 0) return false;
    close(fd);
    unlink(name);
    removeOnStop(nullptr);
    return true;
}

std::string fileIdentity(const std::string &path)
{
    std::string target, error;
    struct stat st {};
    if (path == "-" || !resolve(path, &target, &st, &error)) return "";
    const auto key = [](const struct stat &s) { return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino); };
    if (S_ISREG(st.st_mode)) return key(st);
    if (st.st_mode != 0) return "";
    const std::string dir = directoryOf(target);
    struct stat parent {};
    if (stat(dir.empty() ? "." : dir.c_str(), &parent) != 0) return "";
    return key(parent) + "/" + target.substr(dir.size());
}

void checkOutputs(const std::vector<std::string> &outputs, const std::vector<InputFile> &inputs)
{
    if (std::count(outputs.begin(), outputs.end(), "-") > 1)
        throw UsageError("only one output can go to standard output (-)");
    for (size_t a = 0; a < outputs.size(); a++) {
        const std::string id = fileIdentity(outputs[a]);
        if (id.empty()) continue;
        for (size_t b = a + 1; b < outputs.size(); b++)
            if (fileIdentity(outputs[b]) == id)
                throw UsageError("'" + outputs[a] + "' is named for two outputs" +
                                 (outputs[b] == outputs[a] ? "" : " (also as '" + outputs[b] + "')"));
        for (const InputFile &in : inputs)
            if (fileIdentity(in.path) == id)
                throw UsageError("output '" + outputs[a] + "' would overwrite the " + in.option + " file '" + in.path + "'");
    }
}

void checkInputsDistinct(const std::vector<InputFile> &inputs)
{
    for (size_t a = 0; a < inputs.size(); a++) {
        const std::string id = fileIdentity(inputs[a].path);
        for (size_t b = a + 1; b < inputs.size() && !id.empty(); b++)
            if (id == fileIdentity(inputs[b].path))
                throw UsageError(inputs[a].option + " file '" + inputs[a].path + "' is given twice" +
                                 (inputs[a].path == inputs[b].path ? "" : " (as '" + inputs[b].path + "')"));
    }
}

std::FILE *tableStream(const std::vector<std::string> &outputs)
{
    return std::find(outputs.begin(), outputs.end(), "-") != outputs.end() ? stderr : stdout;
}

std::string firstUnwritable(const std::vector<std::string> &outputs)
{
    std::string error;
    for (const std::string &path : outputs)
        if (!checkOutputPath(path, &error)) return "cannot write " + visible(path) + ": " + error;
    return "";
}
