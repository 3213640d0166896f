#include <errno.h>
#include <signal.h>
#include <stdio.h>

#include "platform/command-posix.h"
#include "platform/command.h"
#include "platform/interrupt.h"

namespace {

volatile sig_atomic_t g_caught = 0;

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The stops of job control (Ctrl+Z, and reading or writing the terminal from the background).
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void OnInterrupt(int signal_number) {
  g_caught = signal_number;
  StopCommand();
}

// ffmpeg's process group is none that a shell's job control reaches: it stops with framepack,
// and goes on with it, whether a shell's fg or bg continues framepack or the stop is dropped (as
// it is for a process group that no shell could continue).
void OnStop(int signal_number) {
  const int saved_errno = errno;
  SignalCommand(SIGSTOP);
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours;
  sigaction(signal_number, &stop, &ours);
  raise(signal_number);
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, signal_number);
  sigprocmask(SIG_UNBLOCK, &stopping, nullptr);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &stopping, nullptr);
  sigaction(signal_number, &ours, nullptr);
  SignalCommand(SIGCONT);
  errno = saved_errno;
}

// Also for a stop that did not come through OnStop, SIGSTOP itself, say, or one that reached a
// command about to start while it was still in framepack's process group.
void OnContinue(int) {
  const int saved_errno = errno;
  SignalCommand(SIGCONT);
  errno = saved_errno;
}

// Returns whether the caller has the signal ignored, as nohup does with SIGHUP; such a signal
// stays ignored.
bool IgnoredByCaller(int signal_number) {
  struct sigaction inherited;
  return sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kCaught) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kCaught) {
    if (!IgnoredByCaller(signal_number)) sigaction(signal_number, &action, nullptr);
  }
  // Restarted: a stop and its continuing end no call halfway.
  struct sigaction job_control = {};
  job_control.sa_flags = SA_RESTART;
  sigemptyset(&job_control.sa_mask);
  job_control.sa_handler = OnStop;
  for (const int signal_number : kStops) {
    if (!IgnoredByCaller(signal_number)) sigaction(signal_number, &job_control, nullptr);
  }
  job_control.sa_handler = OnContinue;
  sigaction(SIGCONT, &job_control, nullptr);
  // A closed standard output fails our writes instead of ending us halfway, and so does ffmpeg's
  // standard error, which it inherits ignored. A file-size limit fails a write the same way.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void LeaveInterruptsToOtherThreads() {
  sigset_t left;
  sigemptyset(&left);
  for (const int signal_number : kCaught) sigaddset(&left, signal_number);
  for (const int signal_number : kStops) sigaddset(&left, signal_number);
  pthread_sigmask(SIG_BLOCK, &left, nullptr);
}

bool Interrupted() { return g_caught != 0; }

void EndAsInterrupted() {
  const int signal_number = g_caught;
  if (signal_number == 0) return;
  fflush(stdout);
  signal(signal_number, SIG_DFL);
  sigset_t caught;
  sigemptyset(&caught);
  sigaddset(&caught, signal_number);
  sigprocmask(SIG_UNBLOCK, &caught, nullptr);
  raise(signal_number);
}
