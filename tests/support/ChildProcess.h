// A program started by a test: its output goes to files the test reads afterwards, and the test
// can signal it and wait for it with a bound, by its process id.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class VGChildProcess {
 public:
  // Starts argv[0] (a path) with the arguments. env: variables to set (an empty optional
  // removes the variable), on top of the test's own environment. ignoredSignals: signals the
  // program starts with ignored, as nohup leaves SIGHUP.
  VGChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {},
                 const std::vector<int>& ignoredSignals = {});
  // Runs body in a copy of this process (fork without exec; call it while this process has no
  // threads of its own), with the same output files; the child exits with body's result.
  explicit VGChildProcess(const std::function<int()>& body);
  // Kills the program if it still runs.
  ~VGChildProcess();
  VGChildProcess(const VGChildProcess&) = delete;
  VGChildProcess& operator=(const VGChildProcess&) = delete;

  pid_t pid() const { return mPid; }
  bool running();
  void signal(int signalNumber);
  // The exit status once the program has ended within the time: its exit code, or 128 plus the
  // signal that ended it. None when it still runs.
  std::optional<int> waitFor(double seconds);

  std::string output() const;  // standard output so far
  std::string errors() const;  // standard error so far

  // The path of the engine program of this build.
  static std::string enginePath();

 private:
  pid_t mPid = -1;
  std::optional<int> mStatus;
  std::string mOutPath;
  std::string mErrPath;
  // In the child: standard output and error into the files.
  void redirectOutput() const;
};

// Runs the program to its end (killed after the time) and gives the status; output in out, err.
int VGRunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err,
                 const std::map<std::string, std::optional<std::string>>& env = {}, double seconds = 60);
