// The platform layer on POSIX (Linux and macOS).
#include "core/platform.h"

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __APPLE__
#include <crt_externs.h>
#define PLAT_ENVIRON (*_NSGetEnviron())
#else
extern char** environ;
#define PLAT_ENVIRON environ
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

// Opens a file for the child's standard input/output in the parent, so that
// a failure is seen here rather than as a failed start.
int open_redirect(const char* path, bool out) {
    int flags = out ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && O_CLOEXEC == 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

namespace {

volatile sig_atomic_t g_signal = 0;  // termination signal received, 0 none
volatile pid_t g_child = 0;          // child plat_run waits for, 0 none

extern "C" void on_termsignal(int sig) {
    g_signal = sig;
    pid_t c = g_child;
    if (c > 0) ::kill(c, SIGTERM);
}

}  // namespace

void plat_catch_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_termsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocking call sees the signal
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // a reader gone from the output pipe (| head) stops the run the same
    // way; left at its default, it would end the program with the private
    // copies of its inputs still in the temporary directory
    ::sigaction(SIGPIPE, &sa, nullptr);
}

int plat_signalled() { return g_signal; }

void plat_hold_stdfds() {
    for (int fd = 0; fd <= 2; fd++) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // the lowest free descriptor: fd itself, those below it being open
        int nfd;
        do {
            nfd = ::open("/dev/null", O_RDONLY);
        } while (nfd < 0 && errno == EINTR);
        if (nfd < 0) return;  // no /dev/null: nothing to hold them with
        if (nfd != fd) {
            ::close(nfd);
            return;
        }
    }
}

void plat_exit_signalled() {
    int sig = g_signal;
    if (!sig) return;
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

int plat_run(const char* prog, const char* const argv[], const char* in_path,
             const char* out_path) {
    if (g_signal) return -1;  // a stop was asked: start nothing more
    if (!prog || !*prog || !argv || !argv[0]) return -1;

    int infd = -1, outfd = -1;
    if (in_path && (infd = open_redirect(in_path, false)) < 0) return -1;
    if (out_path && (outfd = open_redirect(out_path, true)) < 0) {
        close_fd(infd);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) {
        close_fd(infd);
        close_fd(outfd);
        return -1;
    }
    // dup2 onto 0/1 clears close-on-exec for the child's copies only.
    int ok = 1;
    if (infd >= 0 && posix_spawn_file_actions_adddup2(&fa, infd, STDIN_FILENO) != 0) ok = 0;
    if (outfd >= 0 && posix_spawn_file_actions_adddup2(&fa, outfd, STDOUT_FILENO) != 0) ok = 0;

    pid_t pid = -1;
    int err = ok ? posix_spawnp(&pid, prog, &fa, nullptr, const_cast<char* const*>(argv),
                                PLAT_ENVIRON)
                 : -1;
    posix_spawn_file_actions_destroy(&fa);
    close_fd(infd);
    close_fd(outfd);
    if (err != 0) return -1;

    // the child is ended with us on a termination signal
    g_child = pid;
    if (g_signal) ::kill(pid, SIGTERM);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    g_child = 0;
    if (r != pid) return -1;
    if (g_signal) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

std::string plat_tmpdir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

int plat_mkdtemp(std::string& dir, const char* prefix) {
    if (!prefix || std::strchr(prefix, '/')) return -1;
    std::string tpl = plat_tmpdir() + "/" + prefix + "XXXXXX";
    std::vector<char> buf(tpl.begin(), tpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return -1;
    dir.assign(buf.data());
    return 0;
}

int plat_mkstemp(const std::string& dir, const std::string& prefix, std::string& path) {
    std::string tpl = dir + "/" + prefix + "XXXXXX";
    std::vector<char> buf(tpl.begin(), tpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return -1;
    ::close(fd);
    path.assign(buf.data());
    return 0;
}

int plat_listdir(const char* dir, std::vector<std::string>& names) {
    names.clear();
    if (!dir) return -1;
    DIR* d = ::opendir(*dir ? dir : ".");
    if (!d) return -1;
    int ret = 0;
    try {
        while (struct dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            names.emplace_back(n);
        }
    } catch (...) {
        ret = -1;
    }
    ::closedir(d);
    return ret;
}

int plat_mkdir(const char* dir) {
    if (!dir || !*dir) return -1;
    if (::mkdir(dir, 0777) == 0) return 0;
    return (errno == EEXIST && plat_isdir(dir)) ? 0 : -1;
}

bool plat_isdir(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool plat_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

bool plat_isfile(const char* path) {
    struct stat st;
    return path && ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool plat_isregular(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool plat_samefile(const char* a, const char* b) {
    struct stat sa, sb;
    if (!a || !b || ::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int plat_remove(const char* path) {
    return (path && ::unlink(path) == 0) ? 0 : -1;
}

int plat_rmdir(const char* dir) {
    return (dir && ::rmdir(dir) == 0) ? 0 : -1;
}

uint32_t plat_tickms() {
    struct timespec ts;
#ifdef CLOCK_MONOTONIC_RAW
    if (::clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0)
        return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
#endif
#ifdef CLOCK_MONOTONIC
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
        return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
#endif
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    return (uint32_t)((uint64_t)tv.tv_sec * 1000u + (uint64_t)tv.tv_usec / 1000u);
}
