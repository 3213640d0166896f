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

void SetWineEnvironment() {
  setenv("WINEPREFIX", WINE_PREFIX, 1);
  setenv("WINEDEBUG", "-all", 1);
  // A crash ends the program at once, without wine's debugger writing its report to its output.
  setenv("WINEDLLOVERRIDES", "winedbg.exe=d", 1);
  // wine reads Unix arguments and names, and writes to a terminal, in the locale's character set.
  setenv("LC_ALL", "C.UTF-8", 1);
}

// Runs a program of wine's with no standard stream of ours and waits for it; returns nothing.
void RunDetached(const std::vector<const char*>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_device = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null_device, fd);
    SetWineEnvironment();
    std::vector<char*> words;
    for (const char* word : argv) words.push_back(const_cast<char*>(word));
    words.push_back(nullptr);
    execv(words[0], words.data());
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
    RunDetached({server.c_str(), "-p30"});
    RunDetached({wine.c_str(), "cmd", "/c", "exit"});
  }
};

const auto* const kWineServer = ::testing::AddGlobalTestEnvironment(new WineServer);

// Returns the words that run command with its standard streams sent to the files the options
// name, as a user's shell sends them: natively the files are opened here, for the Windows build
// cmd.exe opens them, so that the program inherits them from a Windows parent as it would there.
std::vector<std::string> RedirectedByTheShell(const std::vector<std::string>& command,
                                              const RunOptions& options) {
  const std::pair<const std::string&, int> redirects[] = {{options.stdout_to, STDOUT_FILENO},
                                                          {options.stderr_to, STDERR_FILENO}};
  if (!kWindowsBuild) {
    for (const auto& [file, fd] : redirects) {
      if (!file.empty()) dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), fd);
    }
    return command;
  }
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

[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const RunOptions& options, int input) {
  if (chdir(folder.c_str()) != 0) _exit(126);
  dup2(input, STDIN_FILENO);
  if (options.quiet) dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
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
  if (!options.stdout_file.empty()) {
    dup2(open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
  }
  if (options.streams_closed) {
    // wine starts no program at all without its standard input and output.
    if (!kWindowsBuild) close(STDIN_FILENO);
    close(STDOUT_FILENO);
  }
  if (kWindowsBuild) SetWineEnvironment();
  for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
  std::vector<std::string> words = CommandFor(program);
  words.insert(words.end(), args.begin(), args.end());
  if (!options.stdout_to.empty() || !options.stderr_to.empty()) {
    words = RedirectedByTheShell(words, options);
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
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
  const int fd = mkstemp(name);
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

}  // namespace

StartedRun StartProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::string& folder, const RunOptions& options) {
  fflush(nullptr);
  const int input = InputFile(options.input);
  StartedRun run = {-1, -1, input, IsOurs(program)};
  if (options.on_terminal) {
    termios raw;
    cfmakeraw(&raw);
    run.pid = forkpty(&run.output, nullptr, &raw, nullptr);
    if (run.pid == 0) StartChild(program, args, folder, options, input);
  } else {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    // Closed before the child starts, so that even its first write finds nobody reading.
    if (options.output_closed) close(ends[0]);
    run.pid = fork();
    if (run.pid == 0) {
      setpgid(0, 0);
      dup2(ends[1], STDOUT_FILENO);
      if (options.merge_stderr) dup2(ends[1], STDERR_FILENO);
      if (!options.output_closed) close(ends[0]);
      close(ends[1]);
      StartChild(program, args, folder, options, input);
    }
    if (run.pid > 0) setpgid(run.pid, run.pid);  // before any signal to the group is sent
    close(ends[1]);
    run.output = options.output_closed ? -1 : ends[0];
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
  // its first line before it does anything, and framepack-inspect says something however it ends,
  // on standard error when it fails; so such a run touched nothing, and it is run once more.
  const bool output_seen = !options.output_closed && !options.streams_closed &&
                           options.stdout_to.empty() && options.stdout_file.empty();
  const bool always_says_something =
      program == FRAMEPACK_EXE || (program == INSPECT_EXE && options.merge_stderr);
  if (kWindowsBuild && always_says_something && output_seen && run.status == 1 && run.out.empty()) {
    printf("wine never started %s (status 1, no output): run once more\n", program.c_str());
    run = FinishRun(StartProgram(program, args, folder, options));
  }
  return run;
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
  if (WaitFor([&] { return Exists(At("args.txt")) && Exists(At("lib/temp")); }, 20)) {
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
