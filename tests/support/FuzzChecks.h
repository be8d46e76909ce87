// The properties the fuzz targets in fuzz/ check on every input, shared with the test that
// replays their committed corpus (tests/test_fuzz_corpus.cpp), so an input the fuzzer once
// found stays a regression test in every build.
#pragma once

#include <string>
#include <string_view>

// Takes the bytes as a saved settings file and checks what its reader promises: every entry kept
// has a valid key and value; writing the entries out and reading them back gives the same
// entries; the log holds a bounded number of lines; and a settings store over a file holding
// the bytes gives the fallback for every key the file does not hold, and a saved plain decimal
// number as it stands. scratchPath is a file the check may overwrite. Gives the first broken
// promise, or an empty text when all hold.
std::string CheckSettingsFileInput(std::string_view bytes, const std::string& scratchPath);
