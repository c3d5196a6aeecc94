// The platform layer: the few operating-system services the library needs,
// behind one small interface (POSIX; Linux and macOS). Nothing else in the
// library calls these services directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs the program `prog`, found through the executable search path, with
// the argument vector argv (argv[0] is the program's name; the vector is
// terminated by a null pointer). No command interpreter is involved, so the
// arguments reach the program exactly as given. Standard input is read from
// the file in_path and standard output written to the file out_path (created
// or truncated) when they are given (non-null); otherwise they are inherited.
// Waits for the program to end. Returns its exit status (0-255), or -1 when
// it could not be started, the files could not be opened, or it was ended by
// a signal.
int plat_run(const char* prog, const char* const argv[], const char* in_path,
             const char* out_path);

// Creates a private directory (mode 0700) with a unique name, prefix
// followed by six random characters, under the system's temporary directory
// ($TMPDIR or /tmp) and writes its path to dir. Returns 0, or -1 on failure.
int plat_mkdtemp(std::string& dir, const char* prefix = "gnss");

// The system's temporary directory: $TMPDIR without trailing '/', or /tmp.
std::string plat_tmpdir();

// Creates a new empty file exclusively (mode 0600) from the template
// "<dir>/<prefix>XXXXXX" and writes its path to path. Returns 0, or -1.
int plat_mkstemp(const std::string& dir, const std::string& prefix, std::string& path);

// Lists the entries of a directory (without "." and ".."), in the order the
// system returns them. Returns 0, or -1 when the directory cannot be read.
int plat_listdir(const char* dir, std::vector<std::string>& names);

// Creates one directory level (mode 0777 less the umask). Returns 0 on
// success or when it exists already, -1 otherwise.
int plat_mkdir(const char* dir);

// True when path names an existing directory / an existing file of any kind.
bool plat_isdir(const char* path);
bool plat_exists(const char* path);
// True when path itself is a regular file (a symbolic link is not followed,
// so a link is never taken for a file).
bool plat_isfile(const char* path);
// True when path names a regular file, a symbolic link followed: only such a
// file can be read twice, or opened without waiting (a named pipe waits for
// a writer).
bool plat_isregular(const char* path);
// True when both paths name the same existing file (same device and inode,
// links followed), however they are spelt.
bool plat_samefile(const char* a, const char* b);

// Removes one file (never a directory) / one empty directory. Callers remove
// only what they created themselves. Return 0, or -1 on failure.
int plat_remove(const char* path);
int plat_rmdir(const char* dir);

// Termination signals (SIGINT, SIGTERM, SIGPIPE) of a program: plat_catch_signals
// installs a handler that records the signal and ends the child plat_run is
// waiting for (so its private files can be removed as after a failure);
// plat_signalled gives the signal recorded (0 none), and plat_run starts no
// further child once there is one. The program stops at its next check and
// calls plat_exit_signalled, which ends it by that signal (a no-op when
// none was recorded).
void plat_catch_signals();
int plat_signalled();
void plat_exit_signalled();

// Standard input, output and error that the program was started without
// (closed by the caller, as `2>&-` does) are taken by /dev/null opened for
// reading, so that no file the program opens later becomes one of them and
// receives its progress lines or solutions. A write to such a stream still
// fails, as it did to the closed descriptor. Call first thing in main.
void plat_hold_stdfds();

// Monotonic millisecond tick: the raw monotonic clock where there is one,
// else the monotonic clock, else the wall clock.
uint32_t plat_tickms();
