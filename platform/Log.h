// The system log: every message is one line, written to syslog (ident "VeinGlow") and the same
// line to standard error. Safe to call from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

// printf-style; the finished text is one line (a trailing newline is not needed).
void VGLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes an already formatted line.
void VGLogLine(const std::string& line);

// Test seam: while a capture is alive, lines go to it instead of syslog and standard error.
// Captures nest; the innermost one receives the lines.
class VGLogCapture {
 public:
  VGLogCapture();
  ~VGLogCapture();
  VGLogCapture(const VGLogCapture&) = delete;
  VGLogCapture& operator=(const VGLogCapture&) = delete;

  std::vector<std::string> lines() const;
  // How many captured lines contain the text.
  int count(const std::string& text) const;
  void clear();

 private:
  struct State;
  State* mState;
  VGLogCapture* mPrevious;
  friend void VGLogLine(const std::string& line);
};
