// Runs rounds until the time budget is spent, and fails on the first round that breaks a promise
// (all rounds run; each fault is printed with the seed that replays its round).
//   FRAMEPACK_ADVERSARY_SECONDS  the time budget, 60 by default; no round starts after it
//   FRAMEPACK_ADVERSARY_ROUNDS   at most this many rounds
//   FRAMEPACK_ADVERSARY_SEED     replay the one round of this seed
//   FRAMEPACK_ADVERSARY_LIST     print every round, what it did and what came of it
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>

#include "tests/adversary/adversary.h"

namespace {

const auto kStart = std::chrono::steady_clock::now();

double Setting(const char* name, double fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? atof(value) : fallback;
}

void Start(Conversion& conversion) {
  RunOptions options;
  options.quiet = true;
  options.output_closed = conversion.stdout_closed;
  conversion.run = StartProgram(FRAMEPACK_EXE, {conversion.input, conversion.output},
                                conversion.folder, options);
  if (conversion.run.output >= 0) fcntl(conversion.run.output, F_SETFL, O_NONBLOCK);
  conversion.started = true;
  conversion.started_at = Now();
}

bool StartDue(const Round& round, const Conversion& conversion) {
  const double delay = conversion.start_delay_ms / 1000.0;
  if (conversion.start_after_frame_of < 0) return Now() - round.began >= delay;
  const Conversion& first = round.conversions[static_cast<size_t>(conversion.start_after_frame_of)];
  if (first.first_frame_at >= 0) return Now() - first.first_frame_at >= delay;
  return first.ended;
}

// Takes what the conversion printed so far, notes its success line and its first frame, and
// whether it has ended.
void Watch(Conversion& conversion) {
  if (conversion.run.output >= 0) {
    char chunk[4096];
    for (ssize_t got; (got = read(conversion.run.output, chunk, sizeof chunk)) > 0;) {
      conversion.out.append(chunk, static_cast<size_t>(got));
    }
  }
  if (!conversion.success_seen &&
      conversion.out.find("Converted successful!") != std::string::npos) {
    conversion.success_seen = true;
    conversion.success_at = Now();
    if (!conversion.pack_path.empty()) conversion.at_success = ReadFile(conversion.pack_path);
  }
  if (conversion.first_frame_at < 0 &&
      FakeWrote(conversion.folder, "frame00001.jpg " + conversion.input)) {
    conversion.first_frame_at = Now();
  }
  int status = 0;
  if (waitpid(conversion.run.pid, &status, WNOHANG) != conversion.run.pid) return;
  conversion.ended = true;
  conversion.ended_at = Now();
  conversion.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (conversion.run.output >= 0) {
    char chunk[4096];
    for (ssize_t got; (got = read(conversion.run.output, chunk, sizeof chunk)) > 0;) {
      conversion.out.append(chunk, static_cast<size_t>(got));
    }
    close(conversion.run.output);
    conversion.run.output = -1;
  }
  close(conversion.run.input);
  conversion.out = OurLines(conversion.out);
}

// Runs the round's conversions and events to their end, or kills all of it when it hangs.
void Drive(Round& round) {
  round.began = Now();
  const double began = round.began;
  const double limit = kWindowsBuild ? 120 : 40;
  // What is due at once comes before any conversion starts.
  ApplyDueEvents(round);
  for (;;) {
    for (Conversion& conversion : round.conversions) {
      if (!conversion.started && StartDue(round, conversion)) Start(conversion);
    }
    bool all_ended = true;
    for (Conversion& conversion : round.conversions) {
      if (conversion.started && !conversion.ended) Watch(conversion);
      all_ended = all_ended && conversion.ended;
    }
    ApplyDueEvents(round);
    if (all_ended) break;
    if (Now() - began > limit) {
      round.faults.push_back("the round did not end within " + std::to_string(int(limit)) +
                             " s: everything of it killed");
      for (Conversion& conversion : round.conversions) {
        if (!conversion.started || conversion.ended) continue;
        kill(-conversion.run.pid, SIGKILL);
        kill(conversion.run.pid, SIGKILL);
        for (const std::string& folder : round.working_folders) KillEverythingIn(folder);
        while (!conversion.ended) Watch(conversion);
      }
      for (Conversion& conversion : round.conversions) conversion.started = conversion.ended = true;
      break;
    }
    usleep(2000);
  }
  StopEvents(round);
  // ffmpeg never outlives framepack: 5 s is time enough to go.
  for (const std::string& folder : round.working_folders) {
    if (!WaitFor([&] { return FfmpegProcessIn(folder) == 0; }, 5)) {
      round.faults.push_back("ffmpeg still ran in " + folder.substr(round.root.size() + 1) +
                             " 5 s after framepack ended");
      KillEverythingIn(folder);
    }
  }
}

void Clean(Round& round) {
  for (Event& event : round.events) {
    if (event.loop != 0) kill(event.loop, SIGKILL);
  }
  for (const std::string& folder : round.working_folders) KillEverythingIn(folder);
  for (auto mounted = round.mounts.rbegin(); mounted != round.mounts.rend(); ++mounted) {
    umount2(mounted->c_str(), MNT_DETACH);
  }
  RemoveAll(round.root);
}

// Returns the faults of the round of this seed, and prints it when asked to or when it failed.
std::vector<std::string> PlayRound(uint32_t seed, bool list) {
  Round round;
  round.seed = seed;
  round.random.seed(seed);
  round.root = MakeTempFolder();
  try {
    DrawScenario(round);
    DrawEvents(round);
    Drive(round);
    CheckRound(round);
  } catch (const std::exception& error) {
    round.faults.push_back(std::string("the round could not be played: ") + error.what());
  }
  Clean(round);
  if (list || !round.faults.empty()) {
    printf("%s%s", round.faults.empty() ? "" : "FAULT in round ", Describe(round).c_str());
    for (const std::string& fault : round.faults) printf("  FAULT: %s\n", fault.c_str());
    if (!round.faults.empty()) {
      printf("  replay: FRAMEPACK_ADVERSARY_SEED=%u FRAMEPACK_ADVERSARY_LIST=1 %s\n", seed,
             program_invocation_name);
    }
    fflush(stdout);
  }
  return round.faults;
}

}  // namespace

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

void SayOnce(const std::string& what) {
  static std::set<std::string> said;
  if (said.insert(what).second) printf("adversary: %s\n", what.c_str());
}

TEST(Adversary, RoundsKeepThePromise) {
  const double budget = Setting("FRAMEPACK_ADVERSARY_SECONDS", 60);
  const double most = Setting("FRAMEPACK_ADVERSARY_ROUNDS", 100000);
  const char* replay = getenv("FRAMEPACK_ADVERSARY_SEED");
  const bool list = getenv("FRAMEPACK_ADVERSARY_LIST") != nullptr;
  std::random_device device;
  std::mt19937 seeds(device());
  const double began = Now();
  int rounds = 0;
  int faulty = 0;
  std::set<uint32_t> faulty_seeds;
  while (rounds < most && (rounds == 0 || Now() - began < budget)) {
    const uint32_t seed =
        replay != nullptr ? static_cast<uint32_t>(strtoul(replay, nullptr, 10)) : seeds();
    ++rounds;
    if (!PlayRound(seed, list).empty()) {
      ++faulty;
      faulty_seeds.insert(seed);
    }
    if (replay != nullptr) break;
  }
  std::string seeds_text;
  for (const uint32_t seed : faulty_seeds) seeds_text += " " + std::to_string(seed);
  printf("adversary: %d rounds in %.0f s, %d with faults%s%s\n", rounds, Now() - began, faulty,
         faulty > 0 ? ", seeds:" : "", seeds_text.c_str());
  EXPECT_EQ(faulty, 0);
}
