// The properties the fuzz targets in fuzz/ check on every input, shared with the test that
// replays their committed corpus (tests/test_fuzz_corpus.cpp), so an input the fuzzer once
// found stays a regression test in every build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Takes the bytes as a saved settings file and checks what its reader promises: every entry kept
// has a valid key and value; writing the entries out and reading them back gives the same
// entries; the log holds a bounded number of lines; and a settings store over a file holding
// the bytes gives the fallback for every key the file does not hold, and a saved plain decimal
// number as it stands. scratchPath is a file the check may overwrite. Gives the first broken
// promise, or an empty text when all hold.
std::string CheckSettingsFileInput(std::string_view bytes, const std::string& scratchPath);

// The bytes as the engine's command line: fields split on NUL bytes (a final NUL ends the last
// field rather than starting an empty one), at most kMaxFuzzArguments of them; a first field of
// the form XSCREENSAVER_WINDOW=VALUE is that variable's value instead of an argument. Checks what
// the parser promises: a refusal is one line, safe on a terminal, naming the argument or value at
// fault (a missing value only after the last argument); every argument shown escaped is safe on
// a terminal, and is the argument itself when that is safe already; accepted options lie within their ranges (a
// foreign window is the root or a nonzero 32-bit id); the options written back out as a command
// line parse to the same options; options given later replace those given earlier, whole; the
// environment's window counts only where the command line leaves a plain or root window, and
// reads as -window-id reads it. Gives the first broken promise, or an empty text.
constexpr size_t kMaxFuzzArguments = 24;
std::string CheckCommandLineInput(std::string_view bytes);
