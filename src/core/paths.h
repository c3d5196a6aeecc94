// Path keywords, wild cards, output directories and decompression of input
// files.
//
// Paths are texts of at most 1023 characters; the buffers filled here hold
// MAXPATH (1024) characters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/timesys.h"

// Size of a path buffer: 1023 characters and the terminating NUL.
inline constexpr int MAXPATH = 1024;

// Replaces the keywords of path and writes the result to rpath (MAXPATH
// characters): %r rover and %b base station name (each only when that name
// is not empty), then the time keywords of t's calendar date in this order:
// %ha %hb %hc (hour down to a multiple of 3, 6, 12), %Y %y %m %d %h %M %S,
// %n day of year, %W GPS week, %D day of week, %H hour letter a-x, %t
// minute down to a multiple of 15. Returns 1 when any keyword was replaced,
// 0 when none was, -1 when time keywords remain and t is unset (the station
// names are then replaced and the time keywords left in place). A result
// longer than 1023 characters is cut (with a level-2 trace).
int reppath(const char* path, char* rpath, gnsstime time, const char* rov,
            const char* base);

// Replaces every occurrence of pat in str (a MAXPATH buffer) by rep, never
// scanning a replacement again. Returns 1 when something was replaced, else
// 0 (str unchanged). The result is cut at 1023 characters.
int repstr(char* str, const char* pat, const char* rep);

// Expands path over the span ts..te into the distinct paths it names, in
// time order, into at most nmax buffers of MAXPATH characters. The step is
// 15 min when the path holds %S, %M or %t, else 1 h when it holds an hour
// keyword, else 1 day. Returns the number of paths; 0 when ts or te is
// unset or ts is after te.
int reppaths(const char* path, char* rpaths[], int nmax, gnsstime ts, gnsstime te,
             const char* rov, const char* base);

// Expands the '*' wild cards of the file part of path (after the last '/';
// case-insensitive; a name beginning with '.' is matched only by a pattern
// beginning with '.', "." and ".." never) into at most nmax buffers of
// MAXPATH characters, sorted in byte order; each is the directory prefix as
// given followed by the name as stored. A match whose path would exceed
// 1023 characters is skipped. A file part without wild cards that names a
// file as spelled gives that file alone (not one differing in case only).
// Returns the number of paths, 0 when the directory cannot be read or
// nothing matches.
int expath(const char* path, char* paths[], int nmax);

// The same expansion as expath, at most nmax paths, returned as strings
// (empty when nothing matches or memory runs out): for readers that take
// their files from a wild-card path and want no buffers of their own.
std::vector<std::string> expaths(const char* path, int nmax);

// Names the readers take from one wild-card path at most.
constexpr int MAXEXFILE = 1024;

// Creates the directory part of the file path path with its missing
// parents. Returns 1 when it exists afterwards, 0 on failure or when the
// path has no '/'.
int createdir(const char* path);

// Creates dir and its missing parents. Returns 1 when it exists afterwards
// (also for an empty name), 0 on failure.
int mkdir_r(const char* dir);

// Decompresses file by its extension (taken from the last path component)
// with gzip (.z .Z .gz .GZ .zip .ZIP; a gzip-format file is read in this
// process by gzip_decompress_file, with the same result), then tar (.tar: extracts the one
// member named like the archive without ".tar") or crx2rnx (Compact RINEX:
// the extension's fourth character d/D becomes o/O, .crx/.CRX becomes
// .rnx/.RNX). So x.21d.gz gives x.21o, x.tar.gz gives x.
//
// Nothing is written beside the input: the output and any intermediate file
// are made in a private directory (mode 0700) created for this call under
// the temporary directory ($TMPDIR or /tmp). The programs are started
// without a command interpreter, file names only reaching them as standard
// input/output or as argument after "--".
//
// Returns 1 with the decompressed file's path in uncfile (MAXPATH
// characters); the caller reads it instead of file and afterwards calls
// rtk_uncompress_remove(uncfile) to remove it with its private directory.
// Returns 0 when the file needs no decompression (uncfile empty, nothing
// made), -1 when a program failed or the output could not be made (uncfile
// empty, everything made removed again). The input file is never changed.
int rtk_uncompress(const char* file, char* uncfile);

// How many rtk_uncompress calls of this process have returned -1: a reader
// of the files of one wild card, whose result is that of its last file,
// tells by a change of it that one of them could not be decompressed.
int rtk_uncompress_failures();

// Removes a file made by rtk_uncompress together with its private
// directory. Paths that do not lie in such a directory are left alone.
// Returns 1 when removed, 0 otherwise.
int rtk_uncompress_remove(const char* uncfile);

// An input file open for reading, decompressed first by rtk_uncompress
// when its name asks for it. open_unc returns the stream (null when the file
// cannot be decompressed or opened); close_unc closes it and removes the
// private copy.
struct uncfile {
    FILE* fp = nullptr;
    char tmp[MAXPATH] = "";  // the private copy; empty when the file is read as it is
};
FILE* open_unc(const char* file, uncfile* f);
void close_unc(uncfile* f);

// The file name without a compression extension (.z .Z .gz .GZ .zip .ZIP),
// for tests of the extension beneath it: "x.atx.gz" gives "x.atx".
std::string unc_name(const char* file);

// Runs the command line cmd through the system's command interpreter and
// returns its status. The interpreter gives meaning to every special
// character, so no file name or other outside text may ever be passed to
// it; programs on files are started with plat_run instead. Nothing in the
// library calls it.
int execcmd(const char* cmd);
