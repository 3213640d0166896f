// A randomized adversary: each round sets up conversions as users and scripts do, lets events
// happen to them at random moments and then checks what framepack promises, not how it does it.
#ifndef FRAMEPACK_TESTS_ADVERSARY_ADVERSARY_H_
#define FRAMEPACK_TESTS_ADVERSARY_ADVERSARY_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

// One run of framepack in a round.
struct Conversion {
  std::string folder;  // its working folder, absolute
  std::string input;   // as given on the command line
  std::string output;  // as given on the command line
  // Where its pack lands when it succeeds, absolute; "" when the output is never its own (the
  // input, ffmpeg, a lock: it must be refused).
  std::string pack_path;
  std::string output_before;  // what was at pack_path before the round, "<missing>" for nothing
  std::vector<std::string> frames;  // what the fake ffmpeg writes for this input, in order
  bool packable = true;             // every one of them a whole JPEG image
  int pause_ms = 0;                 // how long the fake ffmpeg takes a frame
  bool shared_output = false;       // another conversion of the round writes the same output
  bool swappable = false;           // its output a file of its own, whose name the user may swap
  bool output_swapped = false;      // the adversary took the output's name away during the run
  int start_delay_ms = 0;           // after the round begins, or after the trigger below
  int start_after_frame_of = -1;    // start once this conversion's ffmpeg wrote a frame
  bool stdout_closed = false;       // its standard output a pipe closed at once

  // What happened to it.
  StartedRun run = {-1, -1, -1, true};
  bool started = false;
  bool ended = false;
  double started_at = 0;
  double ended_at = 0;
  double first_frame_at = -1;  // when a frame of its ffmpeg was first seen
  std::string out;             // what it printed
  int status = -1;
  bool success_seen = false;
  double success_at = -1;
  std::string at_success;  // the pack's bytes as its success line came
  bool killed = false;     // ended by a signal it cannot catch on this build
};

enum class EventKind {
  kSignal,       // a signal to a conversion
  kSwapOutput,   // the output's name swapped, in a loop, for a second name of a victim
  kSwapLib,      // lib swapped for a link to a folder of the user's
  kSwapTemp,     // lib/temp swapped for a link to a folder of the user's
  kRemoveLock,   // lib/temp.lock removed
  kStrayFile,    // a file that is not a frame dropped into lib/temp
  kCloseStdout,  // the reader of a conversion's standard output goes away
  kStrayLink,    // a symbolic link to a file of the user's dropped into lib/temp
  kLinkLock,     // a symbolic link to an empty file of the user's put where the lock is not
  kFrameGone,    // a frame deleted or moved away in lib/temp, maybe before it was taken
  kFrameAgain,   // a frame's name written again in lib/temp once it is gone from there
};

struct Event {
  EventKind kind;
  int target = 0;         // the conversion it is aimed at
  int signal = 0;         // kSignal
  int frame = 0;          // it happens once the target's folder holds this frame, 0 for any time
  int delay_ms = 0;       // after the round begins, or after that frame was first seen
  std::string detail;     // the stray file's name, the victim's path and so on
  bool symbolic = false;  // kSwapOutput: a symbolic link rather than a hard link
  // What happened.
  double trigger_seen_at = -1;
  bool done = false;
  std::string note;  // said in the replay, what it did or why not
  pid_t loop = 0;    // kSwapOutput: the process that swaps
};

struct Round {
  uint32_t seed = 0;
  std::mt19937 random;
  std::string root;                          // the round's folder
  double began = 0;                          // when its conversions began to start
  std::string scenario;                      // what it is, in words
  std::vector<std::string> working_folders;  // each with lib/ffmpeg.exe
  std::map<std::string, int> pauses;         // each working folder's fake's time a frame
  std::map<std::string, int> paddings;       // and how many bytes its frames are padded with
  std::map<std::string, std::vector<std::string>> kinds;  // and its frames' kinds, in order
  std::vector<Conversion> conversions;
  std::vector<Event> events;
  std::map<std::string, std::string> sentinels;  // the user's files: absolute path, bytes
  std::vector<std::string> mounts;               // tmpfs mounted for the round
  std::vector<std::function<void()>> undo;       // what the user puts back before the next run
  std::vector<std::string> faults;

  // Returns a number drawn in [low, high].
  int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  bool Chance(int percent) { return Draw(1, 100) <= percent; }
  std::string At(const std::string& relative) const { return root + "/" + relative; }
};

// What a build cannot do, said once per run of the program.
void SayOnce(const std::string& what);
// Returns the seconds since the program began.
double Now();

// scenarios.cc: draws the round's scenario and makes its folders, users' files and fake ffmpeg.
void DrawScenario(Round& round);
// Writes fake.txt into folder: the frames of whatever input ffmpeg is given, of these kinds (see
// FrameOfKind), one every pause_ms.
void WriteFakeScript(const std::string& folder, const std::vector<std::string>& kinds, int pause_ms,
                     int padding);
// Returns the frames the fake ffmpeg writes for the input as ffmpeg gets it.
std::vector<std::string> FramesFor(const std::string& input, const std::vector<std::string>& kinds,
                                   int padding);
// Records the file as the user's: it must keep these bytes.
void AddSentinel(Round& round, const std::string& path, const std::string& bytes);

// events.cc: draws the round's events; applies those whose moment has come; ends the loops.
void DrawEvents(Round& round);
void ApplyDueEvents(Round& round);
void StopEvents(Round& round);
std::string Describe(const Round& round);

// checks.cc: the promise, checked once every run of the round has ended: the users' files, each
// conversion's output, and a plain run in each working folder that must leave lib/ as it was.
void CheckRound(Round& round);
// Returns what a run printed and its status, waited for at most the seconds given (then killed
// with everything running in folder, and status -1).
RunResult FinishWithin(StartedRun run, const std::string& folder, double seconds);
// Ends with SIGKILL every process that runs in the folder: what framepack left running.
void KillEverythingIn(const std::string& folder);

#endif  // FRAMEPACK_TESTS_ADVERSARY_ADVERSARY_H_
