#include "tests/black_box/test_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <linux/fs.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framepack/reader.h"

namespace {

// Reads for the pack reader from a pack held in memory.
struct HeldPack {
  const std::string* bytes;
};
size_t ReadHeld(void* source, uint64_t position, void* buffer, size_t size) {
  const std::string& bytes = *static_cast<HeldPack*>(source)->bytes;
  if (position > bytes.size() || size > bytes.size() - position) return 0;
  memcpy(buffer, bytes.data() + position, size);
  return size;
}

bool IsOurs(const std::string& program) {
  return program == FRAMEPACK_EXE || program == INSPECT_EXE;
}

// Returns the words that start program: under wine for the Windows build, and our own executables
// under FRAMEPACK_TEST_WRAPPER (a memory checker, say) when it is set.
std::vector<std::string> CommandFor(const std::string& program) {
  std::vector<std::string> words;
  const char* wrapper = getenv("FRAMEPACK_TEST_WRAPPER");
  if (wrapper != nullptr && IsOurs(program)) {
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
  }
  if (kWindowsBuild && program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) {
    words.push_back(WINE_EXE);
  }
  words.push_back(program);
  return words;
}

// Returns the environment a run gets: ours, with wine's settings for the Windows build and the
// options' own on top.
std::vector<std::string> EnvironmentFor(const RunOptions& options) {
  std::vector<std::string> environment;
  for (char** setting = environ; *setting != nullptr; ++setting) environment.push_back(*setting);
  auto set = [&](const std::string& setting) {
    const size_t name = setting.find('=') + 1;
    for (std::string& old : environment) {
      if (old.compare(0, name, setting, 0, name) == 0) {
        old = setting;
        return;
      }
    }
    environment.push_back(setting);
  };
  if (kWindowsBuild) {
    set("WINEPREFIX=" WINE_PREFIX);
    set("WINEDEBUG=-all");
    // A crash ends the program at once, without wine's debugger writing its report to its output.
    set("WINEDLLOVERRIDES=winedbg.exe=d");
    // wine reads Unix arguments and names, and writes to a terminal, in the locale's character set.
    set("LC_ALL=C.UTF-8");
  }
  for (const std::string& setting : options.environment) set(setting);
  return environment;
}

// Returns pointers to the words, ended by a null pointer, as exec takes them.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// Runs a program of wine's with no standard stream of ours and waits for it; returns nothing.
void RunDetached(std::vector<std::string> words) {
  std::vector<std::string> environment = EnvironmentFor(RunOptions());
  const std::vector<char*> argv = Pointers(words);
  const std::vector<char*> envp = Pointers(environment);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_device = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null_device, fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// Starts the wine server and wine's own background programs for the prefix, unless they run,
// with no standard stream of ours: started by a run under test, they would hold that run's output
// open for as long as they live, and the run would seem never to end. The server stays until a
// while after the last program has ended.
class WineServer : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!kWindowsBuild) return;
    const std::string wine = WINE_EXE;
    const std::string server = wine.substr(0, wine.rfind('/') + 1) + "wineserver";
    RunDetached({server, "-p30"});
    RunDetached({wine, "cmd", "/c", "exit"});
  }
};

const auto* const kWineServer = ::testing::AddGlobalTestEnvironment(new WineServer);

// Returns the words that run command under wine with its standard streams sent to the files the
// options name, as a user's shell sends them: cmd.exe opens them, so that the program inherits
// them from a Windows parent as it would there (natively the child opens them itself).
std::vector<std::string> RedirectedByCmd(const std::vector<std::string>& command,
                                         const RunOptions& options) {
  std::string line;
  for (size_t i = 1; i < command.size(); ++i) {
    std::string word = command[i];
    if (i == 1) {
      word = "Z:" + word;
      std::replace(word.begin(), word.end(), '/', '\\');
    }
    line += (i > 1 ? " " : "") + word;
  }
  if (!options.stdout_to.empty()) line += " > " + options.stdout_to;
  if (!options.stderr_to.empty()) line += " 2> " + options.stderr_to;
  return {command[0], "cmd", "/c", line};
}

// Makes the file at path, emptied, the descriptor fd; returns nothing.
void OpenAs(const char* path, int fd) {
  const int opened = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

// Everything a run's child needs, made before the fork: the tests fork beside threads of their
// own, one of which may hold a lock of the allocator or the environment at that moment, so that
// the child, which has only the forking thread, must make nothing but system calls.
struct ChildPlan {
  std::vector<std::string> words;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// Fills plan for a run of program with args; returns nothing.
void PlanChild(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options, ChildPlan* plan) {
  plan->words = CommandFor(program);
  plan->words.insert(plan->words.end(), args.begin(), args.end());
  if (kWindowsBuild && (!options.stdout_to.empty() || !options.stderr_to.empty())) {
    plan->words = RedirectedByCmd(plan->words, options);
  }
  plan->environment = EnvironmentFor(options);
  plan->argv = Pointers(plan->words);
  plan->envp = Pointers(plan->environment);
}

[[noreturn]] void StartChild(const ChildPlan& plan, const std::string& folder,
                             const RunOptions& options, int input) {
  if (chdir(folder.c_str()) != 0) _exit(126);
  dup2(input, STDIN_FILENO);
  if (options.quiet) OpenAs("/dev/null", STDERR_FILENO);
  if (options.address_space != 0) {
    const rlimit limit = {options.address_space, options.address_space};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (options.file_size != 0) {
    // framepack ignores the signal itself; wine, which a Windows program cannot tell to, leaves
    // its default in place, which ends the run. Windows has no such signal.
    if (kWindowsBuild) signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {options.file_size, options.file_size};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.open_files != 0) {
    // Only the three standard files count against the limit, as from a shell.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const rlimit limit = {options.open_files, options.open_files};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.hangup_ignored) signal(SIGHUP, SIG_IGN);
  if (!options.stdout_file.empty()) OpenAs(options.stdout_file.c_str(), STDOUT_FILENO);
  if (options.streams_closed) {
    // wine starts no program at all without its standard input and output.
    if (!kWindowsBuild) close(STDIN_FILENO);
    close(STDOUT_FILENO);
  }
  if (!kWindowsBuild && !options.stdout_to.empty()) {
    OpenAs(options.stdout_to.c_str(), STDOUT_FILENO);
  }
  if (!kWindowsBuild && !options.stderr_to.empty()) {
    OpenAs(options.stderr_to.c_str(), STDERR_FILENO);
  }
  execvpe(plan.argv[0], plan.argv.data(), plan.envp.data());
  _exit(127);
}

int StatusOf(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(int fd) {
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      out.append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return out;  // a pseudo-terminal ends with EIO once the child is gone
    }
  }
}

// Returns a file open at its start holding text, for standard input: unlike a pipe it tells
// afterwards, by its position, how much of it was read.
int InputFile(const std::string& text) {
  char name[] = "/tmp/framepack-input-XXXXXX";
  const int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("mkstemp");
  unlink(name);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot write standard input");
  }
  return fd;
}

// The Windows build writes every line end as CR LF. Returns out with those as LF; a bare LF, which
// the Windows build must never write, is marked so that no comparison can pass.
std::string WithUnixLineEnds(const std::string& out) {
  std::string unix_out;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) unix_out += "<bare LF>";
    unix_out += out[i];
  }
  return unix_out;
}

// Returns what the run printed where it can be seen, framepack's lines or framepack-inspect's with
// its messages; "<unseen>" when they go nowhere the test reads.
std::string SeenOutput(const std::string& program, const std::string& folder,
                       const RunOptions& options, const RunResult& run) {
  if (options.output_closed || options.streams_closed) return "<unseen>";
  if (program == INSPECT_EXE && !options.merge_stderr) return "<unseen>";
  const std::string& file = options.stdout_file.empty() ? options.stdout_to : options.stdout_file;
  if (file.empty()) return run.out;
  const std::string bytes = ReadFile(folder + "/" + file);
  return bytes == "<missing>" ? "" : bytes;
}

}  // namespace

StartedRun StartProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, const RunOptions& options) {
  fflush(nullptr);
  ChildPlan plan;
  PlanChild(program, args, options, &plan);
  const int input = InputFile(options.input);
  StartedRun run = {-1, -1, input, IsOurs(program)};
  if (options.on_terminal) {
    termios raw;
    cfmakeraw(&raw);
    run.pid = forkpty(&run.output, nullptr, &raw, nullptr);
    if (run.pid == 0) StartChild(plan, folder, options, input);
    if (run.pid > 0) fcntl(run.output, F_SETFD, FD_CLOEXEC);
  } else {
    // A pipe nobody reads is made in the child, its read end closed there at once: no reader is
    // ever there, not even for the moment before a parent would close its own.
    int ends[2] = {-1, -1};
    if (!options.output_closed && pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    run.pid = fork();
    if (run.pid == 0) {
      setpgid(0, 0);
      if (options.output_closed && pipe(ends) == 0) close(ends[0]);
      dup2(ends[1], STDOUT_FILENO);
      if (options.merge_stderr) dup2(ends[1], STDERR_FILENO);
      close(ends[1]);
      StartChild(plan, folder, options, input);
    }
    if (run.pid > 0) setpgid(run.pid, run.pid);  // before any signal to the group is sent
    if (ends[1] >= 0) close(ends[1]);
    run.output = ends[0];
  }
  if (run.pid < 0) throw std::runtime_error("fork");
  return run;
}

RunResult FinishRun(const StartedRun& run) {
  RunResult result;
  if (run.output >= 0) {
    result.out = ReadAll(run.output);
    close(run.output);
  }
  if (kWindowsBuild && run.ours) result.out = WithUnixLineEnds(result.out);
  result.status = StatusOf(run.pid);
  result.input_read = static_cast<long>(lseek(run.input, 0, SEEK_CUR));
  close(run.input);
  return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder, const RunOptions& options) {
  RunResult run = FinishRun(StartProgram(program, args, folder, options));
  // Under wine a program now and then never starts: status 1 and no output at all. framepack says
  // its first line before it does anything, and framepack-inspect says why it fails, so such a
  // run touched nothing; it is run again, saying so.
  if (!kWindowsBuild || !IsOurs(program)) return run;
  const std::string name = program.substr(program.rfind('/') + 1);
  for (int tries = 1;
       tries < 3 && run.status == 1 && SeenOutput(program, folder, options, run).empty(); ++tries) {
    printf("wine never started %s (status 1, no output): run once more\n", name.c_str());
    run = FinishRun(StartProgram(program, args, folder, options));
  }
  return run;
}

RunResult RunCmd(const std::vector<std::string>& command, const std::string& folder) {
  // cmd.exe says this before the command: without it, wine never ran a line of cmd.exe.
  const std::string started = "cmd.exe started";
  std::vector<std::string> words = {"cmd", "/c", "echo", "cmd.exe", "started&"};
  words.insert(words.end(), command.begin(), command.end());
  RunOptions merged;
  merged.merge_stderr = true;
  for (int tries = 1;; ++tries) {
    RunResult run = RunProgram(WINE_EXE, words, folder, merged);
    run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());
    const size_t said = run.out.find(started + "\n");
    if (said != std::string::npos) {
      run.out.erase(0, said + started.size() + 1);
      return run;
    }
    if (tries == 3) {
      ADD_FAILURE() << "wine never started cmd.exe in " << tries << " tries: status " << run.status
                    << ", " << run.out;
      return run;
    }
    printf("wine never started cmd.exe (status %d, output \"%s\"): run once more\n", run.status,
           run.out.c_str());
  }
}

std::string HoldersOf(const std::string& path) {
  char real_path[PATH_MAX];
  if (realpath(path.c_str(), real_path) == nullptr) return "nothing: " + path + " is gone";
  std::string holders;
  DIR* processes = opendir("/proc");
  while (const dirent* entry = processes == nullptr ? nullptr : readdir(processes)) {
    const std::string process = std::string("/proc/") + entry->d_name;
    bool holds =
        ReadFile(process + "/maps").find(std::string(" ") + real_path + "\n") != std::string::npos;
    if (DIR* fds = holds ? nullptr : opendir((process + "/fd").c_str())) {
      while (const dirent* fd = readdir(fds)) {
        char target[PATH_MAX];
        const ssize_t length =
            readlink((process + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
        holds =
            holds || (length > 0 && std::string(target, static_cast<size_t>(length)) == real_path);
      }
      closedir(fds);
    }
    if (!holds) continue;
    std::string command = ReadFile(process + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    holders += (holders.empty() ? "" : ", ") + std::string(entry->d_name) + " (" + command + ")";
  }
  if (processes != nullptr) closedir(processes);
  return holders.empty() ? "nothing" : holders;
}

std::string OurLines(const std::string& bytes) {
  return kWindowsBuild ? WithUnixLineEnds(bytes) : bytes;
}

bool UnderMemoryTool() {
  return FRAMEPACK_SANITIZED || getenv("FRAMEPACK_TEST_WRAPPER") != nullptr;
}

std::string MakeTempFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/framepack-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

// Returns nothing; takes away the immutable attribute the fake ffmpeg may have given the file.
void MakeDeletable(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int flags = 0;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0) close(fd);
}

void RemoveAll(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat* st, int type, FTW*) {
        if (type == FTW_DP) return rmdir(entry);
        if (S_ISREG(st->st_mode)) MakeDeletable(entry);
        return unlink(entry);
      },
      64, FTW_DEPTH | FTW_PHYS);
}

std::string WhyNoUndeletableFiles() {
  if (kWindowsBuild) return "";
  const std::string probe = MakeTempFolder() + "/probe";
  WriteFile(probe, "");
  const int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool made = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  RemoveAll(probe.substr(0, probe.rfind('/')));
  return made ? ""
              : "no file here can be made immutable (root and a file system that keeps the "
                "attribute are needed): " +
                    std::string(strerror(errno));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool ProcessRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z';
}

std::vector<pid_t> ProcessesIn(const std::string& folder) {
  std::vector<pid_t> found;
  char real_folder[PATH_MAX];
  if (realpath(folder.c_str(), real_folder) == nullptr) return found;
  DIR* processes = opendir("/proc");
  while (const dirent* entry = processes == nullptr ? nullptr : readdir(processes)) {
    char cwd[PATH_MAX];
    const std::string link = std::string("/proc/") + entry->d_name + "/cwd";
    const ssize_t length = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (length > 0 && std::string(cwd, static_cast<size_t>(length)) == real_folder &&
        ProcessRunning(atoi(entry->d_name))) {
      found.push_back(atoi(entry->d_name));
    }
  }
  if (processes != nullptr) closedir(processes);
  return found;
}

pid_t FfmpegProcessIn(const std::string& folder) {
  for (const pid_t pid : ProcessesIn(folder)) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/cmdline").rfind("lib\\ffmpeg.exe", 0) == 0) {
      return pid;
    }
  }
  return 0;
}

bool FakeWrote(const std::string& folder, const std::string& name) {
  const std::string written = "\n" + ReadFile(folder + "/written.txt");
  return written.find("\n" + name + " ") != std::string::npos ||
         written.find("\n" + name + "\n") != std::string::npos;
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  for (int waited = 0; waited < seconds * 500; ++waited) {
    if (condition()) return true;
    usleep(2000);
  }
  return condition();
}

uint32_t PackCount(const std::string& bytes) {
  HeldPack held = {&bytes};
  framepack_reader reader;
  framepack_open(&reader, ReadHeld, &held, bytes.size());
  return framepack_count(&reader);
}

std::string HonestPack(const std::string& bytes) {
  if (bytes.empty()) return "";
  if (bytes.size() < 4) return "a pack of " + std::to_string(bytes.size()) + " bytes";
  HeldPack held = {&bytes};
  framepack_reader reader;
  framepack_frame frame;
  uint32_t complete = 0;
  int result = framepack_open(&reader, ReadHeld, &held, bytes.size());
  while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) ++complete;
  // Records past the count promise nothing: a run killed before its count was written leaves 0.
  if (result == FRAMEPACK_SOUND || result == FRAMEPACK_BYTES_AFTER_LAST) return "";
  return "the count promises " + std::to_string(framepack_count(&reader)) + " frames, " +
         std::to_string(complete) + " are there";
}

bool MountSmallDisk(const std::string& folder, int megabytes, std::string* reason) {
  mkdir(folder.c_str(), 0755);
  const std::string size = "size=" + std::to_string(megabytes) + "m";
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0) return true;
  *reason = "a tmpfs cannot be mounted here: " + std::string(strerror(errno));
  return false;
}

int InterruptedStatus(int signal_number) { return kWindowsBuild ? 1 : 128 + signal_number; }

bool CatchableOnTarget(int signal_number) { return !kWindowsBuild || signal_number == SIGINT; }

std::vector<int> UncatchableOnTarget() {
  if (kWindowsBuild) {
    printf("not tried with SIGQUIT: %s\n", kWineQuitEndsOneThread);
    return {SIGKILL, SIGTERM, SIGHUP};
  }
  return {SIGKILL};
}

void ExpectLineWithReason(const std::string& out, const std::string& start,
                          const std::string& native_words) {
  if (!kWindowsBuild) {
    EXPECT_EQ(out, start + native_words + "\n");
    return;
  }
  ASSERT_GT(out.size(), start.size() + 1) << out;
  EXPECT_EQ(out.substr(0, start.size()), start) << out;
  const std::string words = out.substr(start.size());
  EXPECT_EQ(words.find('\n'), words.size() - 1) << out;
  EXPECT_NE(words[0], '\n') << out;
  EXPECT_NE(words[words.size() - 2], '.') << out;
}

std::string CheckPack(const std::string& path, bool check_jpeg, std::vector<PackRecord>* records) {
  FILE* pack = fopen(path.c_str(), "rb");
  if (pack == nullptr) return "cannot open " + path;
  const std::string fault = ReadPack(pack, check_jpeg, records);
  fclose(pack);
  return fault;
}

std::string U32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string Record(uint32_t offset, const std::string& body) {
  return U32(static_cast<uint32_t>(body.size())) + U32(offset) + body;
}

std::string PackOf(const std::vector<std::string>& frames) {
  std::string pack = U32(static_cast<uint32_t>(frames.size()));
  for (const std::string& frame : frames) {
    pack += Record(static_cast<uint32_t>(pack.size()), frame);
  }
  return pack;
}

std::string PackOfImages(const std::vector<std::string>& comments) {
  std::vector<std::string> frames;
  for (const std::string& comment : comments) frames.push_back(JpegImage(comment));
  return PackOf(frames);
}

void WorkFolderTest::SetUp() {
  folder_ = MakeTempFolder();
  mkdir(At("lib").c_str(), 0755);
}

void WorkFolderTest::TearDown() {
  // What a test mounted inside goes first, the deepest first.
  std::vector<std::string> mounted;
  std::ifstream mounts("/proc/self/mounts");
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
    if (point == folder_ || point.rfind(folder_ + "/", 0) == 0) mounted.push_back(point);
  }
  std::sort(mounted.rbegin(), mounted.rend());
  for (const std::string& point : mounted) umount2(point.c_str(), MNT_DETACH);
  RemoveAll(folder_);
}

StartedRun WorkFolderTest::Start(const std::vector<std::string>& args,
                                 const RunOptions& options) const {
  return StartProgram(FRAMEPACK_EXE, args, folder_, options);
}

RunResult WorkFolderTest::Convert(const std::vector<std::string>& args,
                                  const RunOptions& options) const {
  return RunProgram(FRAMEPACK_EXE, args, folder_, options);
}

RunResult WorkFolderTest::ConvertAdopting(const std::string& made,
                                          const std::vector<std::string>& args) const {
  // An earlier run's record would let the files in before the scratch folder is ready.
  unlink(At("args.txt").c_str());
  const StartedRun run = Start(args);
  if (WaitFor([&] { return Exists(At("args.txt")) && Exists(At("lib/temp")); }, 60)) {
    // In the order ffmpeg writes frames: shorter numbers first, then by their digits.
    std::vector<std::string> names;
    if (DIR* dir = opendir(At(made).c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& name : names) {
      rename(At(made + "/" + name).c_str(), At("lib/temp/" + name).c_str());
    }
    rmdir(At(made).c_str());
  }
  WriteFile(At("adopted"), "");
  return FinishRun(run);
}

RunResult WorkFolderTest::ConvertWhileTheLockIsHeld(const std::vector<std::string>& args) const {
  const std::string log = At("held.log");
  unlink(log.c_str());
  RunOptions logged;
  logged.stdout_file = "held.log";
  RunResult result;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    result = Convert(args, logged);
    ended = true;
  });
  WaitFor([&] { return ended || OurLines(ReadFile(log)).find(kWaiting) != std::string::npos; }, 60);
  WriteFile(At("go"), "");
  run.join();
  result.out = OurLines(ReadFile(log));
  return result;
}

RunResult WorkFolderTest::Inspect(const std::vector<std::string>& args) const {
  return RunProgram(INSPECT_EXE, args, folder_);
}

RunResult WorkFolderTest::Ffmpeg(const std::vector<std::string>& args) const {
  RunOptions options;
  options.quiet = true;
  return RunProgram(REAL_FFMPEG_EXE, args, folder_, options);
}

void WorkFolderTest::FakeFfmpeg(const std::vector<std::string>& lines) const {
  if (!Exists(At("lib/ffmpeg.exe"))) WriteFile(At("lib/ffmpeg.exe"), ReadFile(FAKE_FFMPEG_EXE));
  chmod(At("lib/ffmpeg.exe").c_str(), 0755);
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  WriteFile(At("fake.txt"), script);
  // A new script is a new run: what the last one wrote is no sign of this one.
  unlink(At("written.txt").c_str());
}
