// What happens to a round's conversions while they run, each at a moment drawn for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/adversary/adversary.h"

namespace {

constexpr char kWinePinsFolders[] =
    "lib and lib/temp swapped for links: Windows pins both while a conversion runs (held open "
    "without sharing deletion), which a Unix rename beside wine does not respect, and wine "
    "follows Unix folder links";
constexpr char kWinePinsFrames[] =
    "a frame deleted or moved away: Windows refuses it while framepack reads the frame (held "
    "open without sharing deletion), which a Unix unlink or rename beside wine does not respect";
constexpr char kWinePinsLock[] =
    "the lock removed: Windows cannot delete the held lock, which a Unix unlink beside wine "
    "does not respect";

std::string FrameName(int frame) {
  char name[32];
  snprintf(name, sizeof name, "frame%05d.jpg", frame);
  return name;
}

std::string FramePath(const Conversion& conversion, int frame) {
  return conversion.folder + "/lib/temp/" + FrameName(frame);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsMount(const Round& round, const std::string& path) {
  for (const std::string& mounted : round.mounts) {
    if (mounted == path) return true;
  }
  return false;
}

// Returns the path of the conversion's input, absolute.
std::string InputPath(const Conversion& conversion) {
  return conversion.folder + "/" + conversion.input;
}

// Returns whether the name at path is one the swapping loop made for the victim.
bool IsSwappedName(const std::string& path, bool symbolic, ino_t victim) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return symbolic ? S_ISLNK(st.st_mode) : st.st_ino == victim;
}

// Runs until killed: puts a second name of the victim at the output, takes it away again, and
// so on, each after a few microseconds, to meet the moment between framepack's checks and its
// open. Returns the process that does it.
pid_t StartSwapping(const std::string& output, const std::string& victim, bool symbolic,
                    unsigned seed) {
  struct stat st;
  const ino_t victim_inode = stat(victim.c_str(), &st) == 0 ? st.st_ino : 0;
  const std::string spare = output + ".swap";
  fflush(nullptr);
  const pid_t adversary = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Never outlives the adversary, however that ends, even before the line below.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != adversary) _exit(0);
  for (;;) {
    unlink(spare.c_str());
    const int made =
        symbolic ? symlink(victim.c_str(), spare.c_str()) : link(victim.c_str(), spare.c_str());
    if (made == 0) rename(spare.c_str(), output.c_str());
    usleep(static_cast<useconds_t>(rand_r(&seed) % 300));
    if (IsSwappedName(output, symbolic, victim_inode)) unlink(output.c_str());
    usleep(static_cast<useconds_t>(rand_r(&seed) % 300));
  }
}

void StopSwapping(Round& round, Event& event) {
  if (event.loop == 0) return;
  kill(event.loop, SIGKILL);
  waitpid(event.loop, nullptr, 0);
  event.loop = 0;
  const Conversion& target = round.conversions[static_cast<size_t>(event.target)];
  const std::string output = target.folder + "/" + target.output;
  struct stat st;
  const ino_t victim = stat(event.detail.c_str(), &st) == 0 ? st.st_ino : 0;
  // The user's second name goes again; what framepack made stays to be judged.
  if (IsSwappedName(output, event.symbolic, victim)) unlink(output.c_str());
  unlink((output + ".swap").c_str());
}

// Returns a file name that no frame pattern makes, dropped into the scratch folder.
const char* StrayName(Round& round) {
  static const char* const kNames[] = {"Thumbs.db", "desktop.ini", "frame00001.jpg.part"};
  return kNames[round.Draw(0, 2)];
}

// Returns path with "name/.." pairs taken out by spelling (the round's folders are no links).
std::string Lexical(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part == ".." && !parts.empty() && parts.back() != ".." && !parts.back().empty()) {
      parts.pop_back();
    } else if (part != "." && !(part.empty() && !parts.empty())) {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : "/") + parts[i];
  return joined;
}

// Returns whether a file could be made at path anew, never through what is there already (a
// link the round put there leads to a user's file).
bool WriteNewFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return written;
}

void Apply(Round& round, Event& event) {
  Conversion& target = round.conversions[static_cast<size_t>(event.target)];
  const std::string lib = target.folder + "/lib";
  event.done = true;
  // Through a lib swapped for the user's folder these would act on the user's files.
  const bool inside_lib =
      event.kind == EventKind::kSwapTemp || event.kind == EventKind::kRemoveLock ||
      event.kind == EventKind::kStrayFile || event.kind == EventKind::kStrayLink ||
      event.kind == EventKind::kLinkLock || event.kind == EventKind::kFrameGone ||
      event.kind == EventKind::kFrameAgain;
  if (inside_lib && !IsFolder(lib)) {
    event.note = "not done: lib is a link now";
    return;
  }
  switch (event.kind) {
    case EventKind::kSignal:
      // Ctrl+C goes to the whole process group, as a terminal sends it; the others to framepack.
      kill(event.signal == SIGINT ? -target.run.pid : target.run.pid, event.signal);
      if (event.signal == SIGKILL) target.killed = true;
      event.note = "sent";
      break;
    case EventKind::kSwapOutput:
      event.loop = StartSwapping(target.folder + "/" + target.output, event.detail, event.symbolic,
                                 round.seed);
      target.output_swapped = true;
      event.note = "swapping";
      break;
    case EventKind::kSwapLib: {
      if (IsMount(round, lib)) {
        event.note = "not done: lib is a mount";
        break;
      }
      const std::string moved = round.At("moved-lib");
      if (rename(lib.c_str(), moved.c_str()) != 0) {
        event.note = std::string("not done: ") + strerror(errno);
        break;
      }
      if (symlink(round.At("user/otherlib").c_str(), lib.c_str()) != 0) {
        // The fake made lib anew for its frames in between: that lib goes, the real one is back.
        event.note = std::string("not done: ") + strerror(errno);
        RemoveAll(lib);
        rename(moved.c_str(), lib.c_str());
        break;
      }
      round.undo.push_back([lib, moved] {
        unlink(lib.c_str());
        rename(moved.c_str(), lib.c_str());
      });
      // An output named through this lib is in the moved folder now, where its name no longer
      // leads: what is there is not to be judged by that name.
      for (Conversion& conversion : round.conversions) {
        if (Lexical(conversion.pack_path).rfind(lib + "/", 0) == 0) {
          conversion.output_swapped = true;
        }
      }
      event.note = "swapped";
      break;
    }
    case EventKind::kSwapTemp: {
      const std::string temp = lib + "/temp";
      const std::string moved = round.At("moved-temp-" + std::to_string(event.target));
      const bool was_there = rename(temp.c_str(), moved.c_str()) == 0;
      event.note = symlink(round.At("user/photos").c_str(), temp.c_str()) == 0
                       ? (was_there ? "swapped" : "linked where none was")
                       : std::string("not done: ") + strerror(errno);
      break;
    }
    case EventKind::kRemoveLock:
      event.note = unlink((lib + "/temp.lock").c_str()) == 0
                       ? "removed"
                       : std::string("none: ") + strerror(errno);
      break;
    case EventKind::kStrayFile:
      if (!IsFolder(lib + "/temp")) {
        event.note = "not done: no scratch folder";
      } else if (WriteNewFile(lib + "/temp/" + event.detail, "\xFF\xD8 a stray file \xFF\xD9")) {
        event.note = "dropped";
      } else {
        event.note = std::string("not done: ") + strerror(errno);
      }
      break;
    case EventKind::kStrayLink:
    case EventKind::kLinkLock: {
      const bool stray = event.kind == EventKind::kStrayLink;
      const std::string name = stray ? lib + "/temp/" + event.detail : lib + "/temp.lock";
      const std::string target_file = round.At(stray ? "user/neighbour.txt" : "user/empty.txt");
      if (symlink(target_file.c_str(), name.c_str()) != 0) {
        event.note = std::string("not done: ") + strerror(errno);
        break;
      }
      // The user takes the link away again before the next run; it is theirs, not framepack's.
      round.undo.push_back([name] {
        struct stat st;
        if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(name.c_str());
      });
      event.note = "linked";
      break;
    }
    case EventKind::kFrameGone: {
      // Deleted, or moved to a name no frame has, or to a later frame's.
      const std::string frame = FramePath(target, event.frame);
      const bool gone = event.detail.empty()
                            ? unlink(frame.c_str()) == 0
                            : rename(frame.c_str(), (lib + "/temp/" + event.detail).c_str()) == 0;
      event.note = gone ? "done" : std::string("none: ") + strerror(errno);
      break;
    }
    case EventKind::kFrameAgain:
      // As -update or -strftime writes a name again: only once the frame is gone from there.
      event.note = WriteNewFile(FramePath(target, event.frame), JpegImage("written again"))
                       ? "written"
                       : std::string("not done: ") + strerror(errno);
      break;
    case EventKind::kCloseStdout:
      if (target.run.output >= 0) close(target.run.output);
      target.run.output = -1;
      event.note = "closed";
      break;
  }
}

constexpr char kWineCtrlCAtStart[] =
    "Ctrl+C while wine still starts the program: wine then ends it with status 0 and no output, "
    "where Windows ends a program without a handler with STATUS_CONTROL_C_EXIT; Ctrl+C comes once "
    "framepack has said its first line";

// Returns whether framepack runs its own code: its first line is out, or its lock taken.
bool PastItsStart(const Conversion& conversion) {
  return conversion.out.find("Converting") != std::string::npos ||
         (conversion.run.output < 0 && Exists(conversion.folder + "/lib/temp.lock"));
}

bool Due(Round& round, Event& event) {
  const Conversion& target = round.conversions[static_cast<size_t>(event.target)];
  // The swapping must run before the output is opened, so from before the start.
  if (event.kind == EventKind::kSwapOutput) return true;
  // The lock's place is free before the run takes it: the round's time counts there.
  if (event.kind == EventKind::kLinkLock && !target.started) {
    return Now() - round.began >= event.delay_ms / 1000.0;
  }
  if (!target.started) return false;
  if (kWindowsBuild && event.kind == EventKind::kSignal && event.signal == SIGINT &&
      !PastItsStart(target)) {
    return false;
  }
  if (event.frame > 0) {
    if (event.trigger_seen_at < 0) {
      if (!FakeWrote(target.folder, FrameName(event.frame) + " " + target.input)) return false;
      event.trigger_seen_at = Now();
    }
    return Now() - event.trigger_seen_at >= event.delay_ms / 1000.0;
  }
  return Now() - target.started_at >= event.delay_ms / 1000.0;
}

const char* SignalName(int signal_number) {
  return signal_number == SIGKILL ? "SIGKILL" : signal_number == SIGINT ? "SIGINT" : "SIGTERM";
}

}  // namespace

void DrawEvents(Round& round) {
  std::vector<EventKind> kinds = {EventKind::kSignal,      EventKind::kSignal,
                                  EventKind::kStrayFile,   EventKind::kStrayFile,
                                  EventKind::kCloseStdout, EventKind::kStrayLink,
                                  EventKind::kLinkLock,    EventKind::kFrameAgain};
  std::vector<int> signals = {SIGKILL, SIGINT};
  if (CatchableOnTarget(SIGTERM)) {
    signals.push_back(SIGTERM);
  } else {
    SayOnce(std::string("no SIGTERM: ") + kWineEndsOnTermAndHangUp);
  }
  if (kWindowsBuild) {
    SayOnce(std::string("no ") + kWinePinsFolders);
    SayOnce(std::string("no ") + kWinePinsLock);
    SayOnce(std::string("no ") + kWinePinsFrames);
    SayOnce(kWineCtrlCAtStart);
    kinds.push_back(EventKind::kSwapOutput);
  } else {
    kinds.insert(kinds.end(), {EventKind::kSwapOutput, EventKind::kSwapLib, EventKind::kSwapTemp,
                               EventKind::kSwapTemp, EventKind::kRemoveLock, EventKind::kRemoveLock,
                               EventKind::kFrameGone});
  }
  const int roll = round.Draw(1, 100);
  const int count = roll <= 15 ? 0 : roll <= 60 ? 1 : roll <= 90 ? 2 : 3;
  const int conversions = static_cast<int>(round.conversions.size());
  for (Conversion& conversion : round.conversions) conversion.stdout_closed = round.Chance(5);
  bool swapping = false;
  for (int i = 0; i < count; ++i) {
    Event event;
    event.kind = kinds[static_cast<size_t>(round.Draw(0, static_cast<int>(kinds.size()) - 1))];
    event.target = round.Draw(0, conversions - 1);
    Conversion& target = round.conversions[static_cast<size_t>(event.target)];
    // Any moment of the run: from its start (wine starts programs slowly) to its last frame and a
    // little after, or a while after one of its frames appeared.
    const int frames = static_cast<int>(target.frames.size());
    const int run_ms = (kWindowsBuild ? 1500 : 100) + frames * target.pause_ms;
    event.frame = round.Draw(0, std::min(3, frames));
    event.delay_ms =
        event.frame > 0 ? round.Draw(0, 2 * target.pause_ms) : round.Draw(0, run_ms + 100);
    if (event.kind == EventKind::kSignal) {
      event.signal =
          signals[static_cast<size_t>(round.Draw(0, static_cast<int>(signals.size()) - 1))];
    } else if (event.kind == EventKind::kSwapOutput) {
      // One swapping loop a round, on an output of the conversion's own.
      if (swapping || !target.swappable) continue;
      swapping = true;
      struct stat st;
      const std::string ffmpeg = target.folder + "/lib/ffmpeg.exe";
      const bool ffmpeg_is_file = lstat(ffmpeg.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      event.detail = ffmpeg_is_file && round.Chance(40) ? ffmpeg : InputPath(target);
      event.symbolic = round.Chance(50);
      event.frame = 0;
      event.delay_ms = 0;
    } else if (event.kind == EventKind::kStrayFile) {
      event.detail = StrayName(round);
      event.frame = round.Draw(1, std::min(3, frames));
    } else if (event.kind == EventKind::kLinkLock) {
      // An output named as a lock would be written through the link, as the user asked.
      bool lock_as_output = false;
      for (const Conversion& conversion : round.conversions) {
        lock_as_output = lock_as_output ||
                         conversion.output.find("temp.lock") != std::string::npos ||
                         conversion.output.find("TEMP.LOCK") != std::string::npos;
      }
      if (lock_as_output) continue;
      // Before the run takes the lock, or at a moment when another run may have let it go.
      event.frame = 0;
      if (round.Chance(50)) event.delay_ms = 0;
    } else if (event.kind == EventKind::kStrayLink) {
      // Named like a frame that the fake never writes, or like no frame at all.
      event.detail = round.Chance(50) ? "frame99999.jpg" : StrayName(round);
      event.frame = round.Draw(1, std::min(3, frames));
    } else if (event.kind == EventKind::kFrameGone || event.kind == EventKind::kFrameAgain) {
      event.frame = round.Draw(1, frames);
      // Soon after it was written: before framepack takes it, or just after.
      event.delay_ms = round.Draw(0, 20);
      if (event.kind == EventKind::kFrameGone && round.Chance(50)) {
        event.detail = round.Chance(50) ? "moved.jpg" : "frame99999.jpg";
      }
    } else if (event.kind == EventKind::kSwapLib || event.kind == EventKind::kSwapTemp ||
               event.kind == EventKind::kRemoveLock) {
      event.frame = round.Draw(1, std::min(3, frames));
    }
    round.events.push_back(event);
  }
}

void ApplyDueEvents(Round& round) {
  for (Event& event : round.events) {
    const Conversion& target = round.conversions[static_cast<size_t>(event.target)];
    if (event.loop != 0 && (target.ended || target.first_frame_at >= 0)) {
      StopSwapping(round, event);
    }
    if (event.done) continue;
    if (target.ended) {
      event.done = true;
      event.note = "not reached: the conversion had ended";
    } else if (Due(round, event)) {
      Apply(round, event);
    }
  }
}

void StopEvents(Round& round) {
  for (Event& event : round.events) StopSwapping(round, event);
}

std::string Describe(const Round& round) {
  std::string text = "seed " + std::to_string(round.seed) + ": " + round.scenario + "\n";
  for (size_t i = 0; i < round.conversions.size(); ++i) {
    const Conversion& conversion = round.conversions[i];
    text += "  #" + std::to_string(i + 1) + " in " +
            conversion.folder.substr(round.root.size() + 1) + ": framepack " + conversion.input +
            " " + conversion.output + ", " + std::to_string(conversion.frames.size()) + " frames";
    if (conversion.start_after_frame_of >= 0) {
      text += ", started " + std::to_string(conversion.start_delay_ms) + " ms after #" +
              std::to_string(conversion.start_after_frame_of + 1) + "'s first frame";
    } else if (conversion.start_delay_ms > 0) {
      text += ", started at " + std::to_string(conversion.start_delay_ms) + " ms";
    }
    if (conversion.stdout_closed) text += ", standard output closed";
    if (conversion.ended) {
      text += "; exit status " + std::to_string(conversion.status);
      // Its last line says how it ended.
      std::string out = conversion.out;
      while (!out.empty() && out.back() == '\n') out.pop_back();
      const std::string line =
          out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
      if (!line.empty()) text += ", last line \"" + line + "\"";
    }
    text += "\n";
  }
  static const char* const kKinds[] = {"signal",
                                       "output swapped for a second name of",
                                       "lib swapped for a link",
                                       "lib/temp swapped for a link",
                                       "lock removed",
                                       "stray file",
                                       "standard output closed",
                                       "link to the user's file dropped as",
                                       "lock's place taken by a link to the user's empty file",
                                       "frame deleted or moved to",
                                       "frame written again"};
  for (const Event& event : round.events) {
    text += "  event: ";
    text += event.kind == EventKind::kSignal ? SignalName(event.signal)
                                             : kKinds[static_cast<int>(event.kind)];
    if (event.kind == EventKind::kSwapOutput) {
      text += std::string(event.symbolic ? " (symbolic) " : " ") + event.detail;
    }
    if (event.kind == EventKind::kStrayFile || event.kind == EventKind::kStrayLink ||
        event.kind == EventKind::kFrameGone) {
      text += " " + event.detail;
    }
    text += " to #" + std::to_string(event.target + 1);
    if (event.kind != EventKind::kSwapOutput) {
      text += event.frame > 0 ? ", " + std::to_string(event.delay_ms) + " ms after frame " +
                                    std::to_string(event.frame)
                              : ", at " + std::to_string(event.delay_ms) + " ms";
    }
    text += ": " + (event.note.empty() ? std::string("not reached") : event.note) + "\n";
  }
  return text;
}
