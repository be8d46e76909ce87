/*
 * Formats a message, strips trailing newlines and sends it to the innermost live capture, or else
 * to syslog and standard error. One mutex guards the capture chain and the captured lines, and
 * stays held while a line is written. Captures must end in reverse order of creation, since each
 * restores its predecessor.
 */
#include "platform/Log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex gLogMutex;
VGLogCapture* gActiveCapture = nullptr;

void OpenSystemLogOnce() {
  static std::once_flag once;
  std::call_once(once, [] { openlog("VeinGlow", LOG_PID, LOG_USER); });
}
}  // namespace

struct VGLogCapture::State {
  std::vector<std::string> lines;
};

VGLogCapture::VGLogCapture() : mState(new State) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  mPrevious = gActiveCapture;
  gActiveCapture = this;
}

VGLogCapture::~VGLogCapture() {
  {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gActiveCapture = mPrevious;
  }
  // Needs no lock: once the capture is unlinked above, VGLogLine can no longer reach this state.
  delete mState;
}

std::vector<std::string> VGLogCapture::lines() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return mState->lines;
}

int VGLogCapture::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  int n = 0;
  for (const std::string& line : mState->lines) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

void VGLogCapture::clear() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  mState->lines.clear();
}

void VGLogLine(const std::string& rawLine) {
  std::string line = rawLine;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (gActiveCapture != nullptr) {
    gActiveCapture->mState->lines.push_back(line);
    return;
  }
  OpenSystemLogOnce();
  syslog(LOG_NOTICE, "%s", line.c_str());
  std::fprintf(stderr, "VeinGlow: %s\n", line.c_str());
}

void VGLog(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(copy, args);
  int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string line;
  if (needed < 0) {
    line = format;
  } else if (static_cast<size_t>(needed) < sizeof small) {
    line.assign(small, static_cast<size_t>(needed));
  } else {
    // The count leaves out the terminating NUL: 512 characters do not fit small, so 513 bytes are
    // made and then cut back to 512.
    line.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(line.data(), line.size(), format, copy);
    line.resize(static_cast<size_t>(needed));
  }
  va_end(copy);
  VGLogLine(line);
}
