// Too little memory for what the program was asked to do, or a thread that cannot start, with
// what it was for: "not enough memory for 4096 nodes". Nothing catches it; the engine ends with
// its text as one line and status 1. The text lives in the object itself, so making one needs no
// memory beyond the exception's own.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <exception>

class VeinGlowResourceShortage : public std::exception {
 public:
  explicit VeinGlowResourceShortage(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(mText, sizeof mText, format, arguments);
    va_end(arguments);
  }
  const char* what() const noexcept override { return mText; }

 private:
  char mText[200];
};
