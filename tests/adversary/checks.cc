// What a round must leave, whatever happened in it: the promise, not the code.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/adversary/adversary.h"

namespace {

std::string Shown(const std::string& bytes) {
  if (bytes == "<missing>") return bytes;
  std::string shown;
  for (const char c : bytes.substr(0, 120)) {
    shown += (c >= 32 && c < 127) ? std::string(1, c)
                                  : "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) +
                                        "0123456789abcdef"[c & 15];
  }
  return std::to_string(bytes.size()) + " bytes \"" + shown + (bytes.size() > 120 ? "...\"" : "\"");
}

std::string Name(const Round& round, size_t i) {
  return "#" + std::to_string(i + 1) + " (" + round.conversions[i].output + ")";
}

void CheckUsersFiles(Round& round) {
  for (const auto& [path, bytes] : round.sentinels) {
    const std::string now = ReadFile(path);
    if (now != bytes) {
      round.faults.push_back("the user's " + path.substr(round.root.size() + 1) +
                             " changed: " + Shown(bytes) + " became " + Shown(now));
    }
  }
}

// A run that did not succeed leaves its output empty, or as it was when nothing was touched;
// one killed outright may leave records, but counts none it does not hold.
void CheckFailure(Round& round, size_t i, const std::string& now) {
  const Conversion& conversion = round.conversions[i];
  if (now == "<missing>" || now.empty() || now == conversion.output_before) return;
  // A signal after the success line, before the exit, finds the conversion done.
  if (conversion.success_seen && now == PackOf(conversion.frames)) return;
  if (conversion.killed) {
    const std::string dishonest = HonestPack(now);
    if (!dishonest.empty()) {
      round.faults.push_back(Name(round, i) +
                             " was killed and left a pack that lies: " + dishonest);
    } else if (PackCount(now) != 0 && now != PackOf(conversion.frames)) {
      round.faults.push_back(Name(round, i) +
                             " was killed and left a counted pack that is not "
                             "its frames: " +
                             Shown(now));
    }
    return;
  }
  round.faults.push_back(Name(round, i) + " failed (status " + std::to_string(conversion.status) +
                         ") and left its output " + Shown(now));
}

// Whether another conversion writing the same output ran its ffmpeg while this one held it.
bool Overlapped(const Round& round, size_t i) {
  const Conversion& held = round.conversions[i];
  for (size_t j = 0; j < round.conversions.size(); ++j) {
    const Conversion& other = round.conversions[j];
    if (j == i || !other.shared_output || other.first_frame_at < 0) continue;
    const double until = held.success_at >= 0 ? held.success_at : held.ended_at;
    const double from = held.first_frame_at >= 0 ? held.first_frame_at : held.started_at;
    if (other.first_frame_at < until && other.ended_at > from) return true;
  }
  return false;
}

// The last of the conversions sharing an output failed: refused at the open, it touched nothing;
// otherwise it may leave what another one packed, and must leave no pack of its own.
void CheckLastSharer(Round& round, size_t i, const std::vector<size_t>& shared,
                     const std::string& now) {
  const Conversion& conversion = round.conversions[i];
  for (const size_t j : shared) {
    const Conversion& other = round.conversions[j];
    if (j != i && other.status == 0 && now == PackOf(other.frames)) return;
  }
  if (conversion.out.find("Unable to create") != std::string::npos) {
    const Conversion& before = round.conversions[shared[shared.size() - 2]];
    if (before.status == 0) {
      round.faults.push_back(Name(round, i) + " was refused the output, which then held " +
                             Shown(now) + " instead of the pack another conversion made");
    }
    return;
  }
  for (const size_t j : shared) {
    if (j != i && round.conversions[j].status == 0 && Overlapped(round, j) &&
        (now == "<missing>" || now.empty())) {
      round.faults.push_back(Name(round, i) + " failed and emptied the pack #" +
                             std::to_string(j + 1) + " had reported done");
      return;
    }
  }
  CheckFailure(round, i, now);
}

void CheckOutputs(Round& round) {
  // The conversion that ended last among those sharing an output, and the one before it.
  std::vector<size_t> shared;
  for (size_t i = 0; i < round.conversions.size(); ++i) {
    if (round.conversions[i].shared_output) shared.push_back(i);
  }
  std::sort(shared.begin(), shared.end(), [&](size_t a, size_t b) {
    return round.conversions[a].ended_at < round.conversions[b].ended_at;
  });
  for (size_t i = 0; i < round.conversions.size(); ++i) {
    const Conversion& conversion = round.conversions[i];
    if (!conversion.ended || conversion.output_swapped) continue;
    const std::string expected = PackOf(conversion.frames);
    const std::string now =
        conversion.pack_path.empty() ? "<missing>" : ReadFile(conversion.pack_path);
    const bool last = !shared.empty() && shared.back() == i;
    if (conversion.status == 0) {
      if (conversion.pack_path.empty()) {
        round.faults.push_back(Name(round, i) + " succeeded, where it must be refused");
        continue;
      }
      if (!conversion.packable) {
        round.faults.push_back(Name(round, i) + " succeeded with a frame that is not one whole " +
                               "JPEG image: " + Shown(now));
        continue;
      }
      if (conversion.success_seen && conversion.at_success != expected &&
          (!conversion.shared_output || Overlapped(round, i))) {
        round.faults.push_back(Name(round, i) + " reported success for a pack that is not its " +
                               "frames: " + Shown(conversion.at_success) + ", expected " +
                               Shown(expected));
      } else if ((!conversion.shared_output || last) && now != expected) {
        round.faults.push_back(Name(round, i) + " succeeded, and its output is now " + Shown(now) +
                               ", expected " + Shown(expected));
      } else if (std::vector<PackRecord> records;
                 (!conversion.shared_output || last) &&
                 !CheckPack(conversion.pack_path, true, &records).empty()) {
        // One rule for both programs: what framepack packs, framepack-inspect calls sound.
        round.faults.push_back(Name(round, i) +
                               " succeeded with a pack framepack-inspect refuses: " +
                               CheckPack(conversion.pack_path, true, &records));
      }
      continue;
    }
    if (conversion.pack_path.empty()) continue;
    if (!conversion.shared_output) {
      CheckFailure(round, i, now);
    } else if (last) {
      CheckLastSharer(round, i, shared, now);
    }
  }
}

// Returns the names in the folder.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  while (const dirent* entry = listing == nullptr ? nullptr : readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (listing != nullptr) closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// The next plain conversion in each working folder succeeds and leaves lib/ with ffmpeg alone.
void CheckPlainRuns(Round& round) {
  for (auto undo = round.undo.rbegin(); undo != round.undo.rend(); ++undo) (*undo)();
  // Packs the user asked for where framepack keeps its files are theirs to take away first.
  for (const Conversion& conversion : round.conversions) {
    if (conversion.status == 0 && conversion.pack_path.find("/lib/") != std::string::npos) {
      unlink(conversion.pack_path.c_str());
    }
  }
  for (const std::string& folder : round.working_folders) {
    const std::string where = folder.substr(round.root.size() + 1);
    const std::vector<std::string> kinds = {"baseline", "baseline"};
    WriteFakeScript(folder, kinds, 0, 0);
    WriteFile(folder + "/plain.mp4", "plain video");
    RunOptions options;
    options.quiet = true;
    const auto plain_run = [&] {
      return FinishWithin(StartProgram(FRAMEPACK_EXE, {"plain.mp4", "plain.pack"}, folder, options),
                          folder, kWindowsBuild ? 120 : 30);
    };
    RunResult run = plain_run();
    // Under wine a program now and then never starts (status 1, not a byte of output): it touched
    // nothing, and the user runs it again.
    for (int tries = 1; kWindowsBuild && tries < 3 && run.status == 1 && run.out.empty(); ++tries) {
      printf("adversary: wine never started the plain run in %s: run once more\n", where.c_str());
      run = plain_run();
    }
    if (run.status != 0) {
      round.faults.push_back("the next plain run in " + where + " failed (status " +
                             std::to_string(run.status) + "): " + run.out);
    } else if (ReadFile(folder + "/plain.pack") != PackOf(FramesFor("plain.mp4", kinds, 0))) {
      round.faults.push_back("the next plain run in " + where + " packed " +
                             Shown(ReadFile(folder + "/plain.pack")));
    }
    std::string left;
    for (const std::string& name : Listing(folder + "/lib")) {
      if (name != "ffmpeg.exe") left += " " + name;
    }
    if (!left.empty()) {
      round.faults.push_back("after the next plain run " + where +
                             "/lib holds more than ffmpeg.exe:" + left);
    }
  }
}

}  // namespace

void KillEverythingIn(const std::string& folder) {
  for (const pid_t pid : ProcessesIn(folder)) kill(pid, SIGKILL);
}

RunResult FinishWithin(StartedRun run, const std::string& folder, double seconds) {
  int status = 0;
  const bool ended =
      WaitFor([&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; }, seconds);
  RunResult result;
  result.status = -1;
  if (ended) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    kill(-run.pid, SIGKILL);
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    KillEverythingIn(folder);
  }
  if (run.output >= 0) {
    fcntl(run.output, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t got; (got = read(run.output, chunk, sizeof chunk)) > 0;) {
      result.out.append(chunk, static_cast<size_t>(got));
    }
    close(run.output);
  }
  close(run.input);
  result.out = OurLines(result.out);
  result.input_read = 0;
  return result;
}

void CheckRound(Round& round) {
  CheckOutputs(round);
  CheckPlainRuns(round);
  // After the plain runs: they must not touch the user's files either.
  CheckUsersFiles(round);
}
