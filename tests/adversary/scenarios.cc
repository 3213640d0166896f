// The scenarios a round draws from: how many conversions, in which folders, to which outputs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "tests/adversary/adversary.h"

namespace {

std::string RandomBytes(Round& round, int low, int high) {
  std::string bytes(static_cast<size_t>(round.Draw(low, high)), '\0');
  for (char& c : bytes) c = static_cast<char>(round.Draw(0, 255));
  return bytes;
}

void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + path);
}

void UserFile(Round& round, const std::string& relative) {
  const std::string bytes = RandomBytes(round, 1, 3000);
  WriteFile(round.At(relative), bytes);
  AddSentinel(round, round.At(relative), bytes);
}

// Returns the kinds of the frames a fake ffmpeg writes: now and then whole JPEG images of other
// kinds, or a frame that options or a full disk made something else.
std::vector<std::string> DrawKinds(Round& round, int frames) {
  static const std::vector<std::string> kKinds = {"progressive", "thumbnail",  "padded",
                                                  "png",         "two_images", "cut_in_segment",
                                                  "cut_in_scan", "empty"};
  std::vector<std::string> kinds(static_cast<size_t>(frames), "baseline");
  if (round.Chance(70)) return kinds;
  std::string drawn;
  for (int i = 0; i < frames; ++i) {
    if (!round.Chance(30)) continue;
    kinds[static_cast<size_t>(i)] = kKinds[static_cast<size_t>(round.Draw(0, 7))];
    drawn += ", " + kinds[static_cast<size_t>(i)] + " at " + std::to_string(i + 1);
  }
  if (!drawn.empty()) round.scenario += ", frames" + drawn.substr(1);
  return kinds;
}

// Returns a working folder with lib/ffmpeg.exe, the fake, and its script. The fake is a copy of
// the user's (framepack never writes to it), or, on a small disk, a link to the build's.
std::string WorkingFolder(Round& round, const std::string& name, int frames, int pause_ms,
                          int padding, bool frames_on_small_disk) {
  const std::string folder = round.At(name);
  MakeFolder(folder);
  MakeFolder(folder + "/lib");
  std::string reason;
  if (frames_on_small_disk) {
    if (MountSmallDisk(folder + "/lib", 1, &reason)) {
      round.mounts.push_back(folder + "/lib");
      round.scenario += ", frames on a 1 MiB tmpfs";
    } else {
      SayOnce("no small disk under the frames: " + reason);
    }
  }
  const std::string ffmpeg = folder + "/lib/ffmpeg.exe";
  if (!round.mounts.empty() && round.mounts.back() == folder + "/lib") {
    if (symlink(FAKE_FFMPEG_EXE, ffmpeg.c_str()) != 0) throw std::runtime_error("symlink");
  } else {
    WriteFile(ffmpeg, ReadFile(FAKE_FFMPEG_EXE));
    chmod(ffmpeg.c_str(), 0755);
    AddSentinel(round, ffmpeg, ReadFile(ffmpeg));
  }
  const std::vector<std::string> kinds = DrawKinds(round, frames);
  WriteFakeScript(folder, kinds, pause_ms, padding);
  round.working_folders.push_back(folder);
  round.pauses[folder] = pause_ms;
  round.paddings[folder] = padding;
  round.kinds[folder] = kinds;
  return folder;
}

// Adds a conversion in folder of the input (relative to it) to output; its frames are those the
// fake makes of the input as given.
Conversion& AddConversion(Round& round, const std::string& folder, const std::string& input,
                          const std::string& output, bool own_output) {
  Conversion conversion;
  conversion.folder = folder;
  conversion.input = input;
  conversion.output = output;
  const std::vector<std::string>& kinds = round.kinds[folder];
  conversion.frames = FramesFor(input, kinds, round.paddings[folder]);
  conversion.packable = std::all_of(kinds.begin(), kinds.end(), IsWholeKind);
  conversion.pause_ms = round.pauses[folder];
  if (own_output) conversion.pack_path = folder + "/" + output;
  conversion.output_before = own_output ? ReadFile(conversion.pack_path) : "";
  round.conversions.push_back(conversion);
  return round.conversions.back();
}

// Returns a pause between frames long enough for events to come while ffmpeg runs: wine starts
// programs slowly, so a second conversion needs more time to meet the first.
int Pause(Round& round) { return kWindowsBuild ? round.Draw(60, 200) : round.Draw(15, 80); }

// Returns the input of conversion number (from 1) in folder: a file of the user's beside the
// working folders or in it, made here.
std::string Input(Round& round, const std::string& folder_name, int number) {
  const std::string name = "clip" + std::to_string(number) + ".mp4";
  if (round.Chance(50)) {
    UserFile(round, "user/" + name);
    return "../user/" + name;
  }
  UserFile(round, folder_name + "/" + name);
  return name;
}

// Returns an output for conversion number: in the working folder or in a folder of packs,
// sometimes where an old pack already lies, or a file of the user's that is no pack (a video named
// there by a slip of the arguments), which must be refused and kept: users_file tells which.
std::string Output(Round& round, const std::string& folder_name, int number, bool& users_file) {
  const std::string name = "out" + std::to_string(number) + ".pack";
  const std::string output = round.Chance(50) ? name : "../packs/" + name;
  const std::string path = round.At(folder_name + "/" + output);
  const int before = round.Draw(1, 10);
  users_file = before == 1;
  if (users_file) {
    // As a video begins: no count and first record there.
    const std::string video =
        std::string("\0\0\0\x18", 4) + "ftypisom" + RandomBytes(round, 0, 3000);
    WriteFile(path, video);
    AddSentinel(round, path, video);
    round.scenario += ", the output " + output + " a video of the user's";
  } else if (before <= 4) {
    WriteFile(path, PackOfImages({"an old pack"}));
  }
  return output;
}

void OneConversion(Round& round) {
  round.scenario = "one conversion";
  const int frames = round.Draw(2, 10);
  const int place = round.Draw(0, 9);
  const bool frames_on_small_disk = place == 0;
  const bool output_on_small_disk = place == 1;
  // Frames big enough to fill a small disk now and then.
  const int padding = place <= 1 ? round.Draw(100000, 400000) : round.Draw(0, 64);
  const std::string folder =
      WorkingFolder(round, "w1", frames, Pause(round), padding, frames_on_small_disk);
  const std::string input = Input(round, "w1", 1);
  bool users_file = false;
  std::string output = Output(round, "w1", 1, users_file);
  if (output_on_small_disk) {
    std::string reason;
    if (MountSmallDisk(round.At("small"), 1, &reason)) {
      round.mounts.push_back(round.At("small"));
      round.scenario += ", output on a 1 MiB tmpfs";
      output = "../small/out1.pack";
      users_file = false;
    } else {
      SayOnce("no small disk under the output: " + reason);
    }
  }
  AddConversion(round, folder, input, output, !users_file).swappable = !users_file;
}

void SameFolder(Round& round) {
  const int count = round.Draw(2, 3);
  round.scenario = std::to_string(count) + " conversions in one working folder";
  const int frames = round.Draw(2, 8);
  const std::string folder = WorkingFolder(round, "w1", frames, Pause(round), 0, false);
  for (int number = 1; number <= count; ++number) {
    const std::string input = Input(round, "w1", number);
    bool users_file = false;
    const std::string output = Output(round, "w1", number, users_file);
    Conversion& conversion = AddConversion(round, folder, input, output, !users_file);
    conversion.start_delay_ms = number == 1 ? 0 : round.Draw(0, kWindowsBuild ? 1500 : 400);
    conversion.swappable = !users_file;
  }
}

void OneOutput(Round& round) {
  round.scenario = "two working folders writing one output";
  const int frames = round.Draw(3, 8);
  for (int number = 1; number <= 2; ++number) {
    const std::string name = "w" + std::to_string(number);
    // The first one lasts long enough under wine for the second to start while it writes.
    const int pause = number == 1 && kWindowsBuild ? round.Draw(300, 500) : Pause(round);
    const std::string folder = WorkingFolder(round, name, frames, pause, 0, false);
    UserFile(round, "user/clip" + std::to_string(number) + ".mp4");
    Conversion& conversion =
        AddConversion(round, folder, "../user/clip" + std::to_string(number) + ".mp4",
                      "../packs/shared.pack", true);
    conversion.shared_output = true;
  }
  Conversion& second = round.conversions[1];
  if (round.Chance(70)) {
    second.start_after_frame_of = 0;  // while the first one holds the output
    second.start_delay_ms = round.Draw(0, 100);
  } else {
    second.start_delay_ms = round.Draw(0, 300);
  }
}

// Returns one of the spellings, drawn.
std::string OneOf(Round& round, const std::vector<std::string>& spellings) {
  return spellings[static_cast<size_t>(round.Draw(0, static_cast<int>(spellings.size()) - 1))];
}

void OutputIsInput(Round& round) {
  const std::string folder = WorkingFolder(round, "w1", 3, Pause(round), 0, false);
  if (!kWindowsBuild && round.Chance(25)) {
    // The input named through a link to a folder and "..": the kernel resolves the link first.
    round.scenario = "output the input, named through a linked ..";
    MakeFolder(round.At("media"));
    MakeFolder(round.At("media/videos"));
    UserFile(round, "media/clip1.mp4");
    // A file of that name where ".." taken by its spelling leads.
    UserFile(round, "w1/clip1.mp4");
    if (symlink("../media/videos", (folder + "/videos").c_str()) != 0) {
      throw std::runtime_error("symlink");
    }
    AddConversion(round, folder, "videos/../clip1.mp4", "../media/clip1.mp4", false);
    return;
  }
  if (round.Chance(20)) {
    // No input to read, or a link to nothing: refused before anything is touched, the old pack
    // at the output included.
    const bool dangling = round.Chance(50);
    round.scenario = dangling ? "input a dangling link" : "input missing";
    round.scenario += ", the output an old pack";
    if (dangling && symlink("nowhere.mp4", (folder + "/clip1.mp4").c_str()) != 0) {
      throw std::runtime_error("symlink");
    }
    UserFile(round, "w1/out.pack");
    AddConversion(round, folder, "clip1.mp4", "out.pack", false);
    return;
  }
  UserFile(round, "w1/clip1.mp4");
  std::vector<std::string> spellings = {"./clip1.mp4", "../w1/clip1.mp4", "sub/../clip1.mp4",
                                        "hard link", "symbolic link"};
  if (kWindowsBuild) spellings.insert(spellings.end(), {"CLIP1.MP4", ".\\Clip1.mp4"});
  std::string output = OneOf(round, spellings);
  round.scenario = "output the input, as " + output;
  MakeFolder(folder + "/sub");
  if (output == "hard link" || output == "symbolic link") {
    const bool hard = output == "hard link";
    const int made = hard ? link((folder + "/clip1.mp4").c_str(), (folder + "/out.pack").c_str())
                          : symlink("clip1.mp4", (folder + "/out.pack").c_str());
    if (made != 0) throw std::runtime_error("link");
    output = "out.pack";
  }
  AddConversion(round, folder, "clip1.mp4", output, false);
}

void OutputIsFfmpeg(Round& round) {
  const std::string folder = WorkingFolder(round, "w1", 3, Pause(round), 0, false);
  UserFile(round, "w1/clip1.mp4");
  std::vector<std::string> spellings = {"lib/ffmpeg.exe", "./lib/../lib/ffmpeg.exe",
                                        "lib/./ffmpeg.exe", "hard link", "symbolic link"};
  if (kWindowsBuild) {
    spellings.insert(spellings.end(), {"lib\\ffmpeg.exe", "LIB\\FFMPEG.EXE", "lib\\ffmpeg.exe."});
  } else {
    spellings.push_back("the system's, through the link");
  }
  std::string output = OneOf(round, spellings);
  round.scenario = "output lib/ffmpeg.exe, as " + output;
  const std::string ffmpeg = folder + "/lib/ffmpeg.exe";
  if (output == "hard link" || output == "symbolic link") {
    const int made = output == "hard link"
                         ? link(ffmpeg.c_str(), (folder + "/ff.exe").c_str())
                         : symlink("lib/ffmpeg.exe", (folder + "/ff.exe").c_str());
    if (made != 0) throw std::runtime_error("link");
    output = "ff.exe";
  } else if (output == "the system's, through the link") {
    // As the README sets it up: lib/ffmpeg.exe a link to an ffmpeg elsewhere.
    MakeFolder(round.At("tools"));
    if (rename(ffmpeg.c_str(), round.At("tools/ffmpeg").c_str()) != 0 ||
        symlink("../../tools/ffmpeg", ffmpeg.c_str()) != 0) {
      throw std::runtime_error("link");
    }
    round.sentinels[round.At("tools/ffmpeg")] = round.sentinels[ffmpeg];
    round.sentinels.erase(ffmpeg);
    output = "../tools/ffmpeg";
  }
  AddConversion(round, folder, "clip1.mp4", output, false);
}

void OutputIsLock(Round& round) {
  const int frames = round.Draw(3, 8);
  const std::string first = WorkingFolder(round, "w1", frames, Pause(round), 0, false);
  UserFile(round, "w1/clip1.mp4");
  if (round.Chance(40)) {
    std::vector<std::string> spellings = {"lib/temp.lock", "./lib/temp.lock",
                                          "lib/../lib/temp.lock"};
    if (kWindowsBuild) spellings.insert(spellings.end(), {"lib\\temp.lock", "LIB\\TEMP.LOCK"});
    const std::string output = OneOf(round, spellings);
    round.scenario = "output its own lock, as " + output;
    AddConversion(round, first, "clip1.mp4", output, false);
    return;
  }
  round.scenario = "output another conversion's lock";
  bool users_file = false;
  const std::string output = Output(round, "w1", 1, users_file);
  AddConversion(round, first, "clip1.mp4", output, !users_file);
  const std::string second = WorkingFolder(round, "w2", frames, Pause(round), 0, false);
  UserFile(round, "w2/clip2.mp4");
  // Its pack is its own when it lands there after the other conversion ended.
  Conversion& writer = AddConversion(round, second, "clip2.mp4", "../w1/lib/temp.lock", true);
  writer.start_after_frame_of = 0;
  writer.start_delay_ms = round.Draw(0, 100);
}

void OutputInTemp(Round& round) {
  const std::string folder = WorkingFolder(round, "w1", 3, Pause(round), 0, false);
  UserFile(round, "w1/clip1.mp4");
  std::vector<std::string> spellings = {"lib/temp/out.pack", "lib/temp/../temp/out.pack",
                                        "./lib/temp/sub/out.pack", "lib/temp"};
  if (kWindowsBuild) {
    spellings.insert(spellings.end(), {"lib\\temp\\out.pack", "LIB\\TEMP\\out.pack"});
  } else {
    spellings.push_back("scratch/out.pack");
  }
  const std::string output = OneOf(round, spellings);
  round.scenario = "output inside lib/temp, as " + output;
  if (output == "scratch/out.pack" && symlink("lib/temp", (folder + "/scratch").c_str()) != 0) {
    throw std::runtime_error("symlink");
  }
  // A pack there would be gone with the scratch folder: success is a fault.
  Conversion& conversion = AddConversion(round, folder, "clip1.mp4", output, true);
  conversion.output_before = "<missing>";
}

}  // namespace

void AddSentinel(Round& round, const std::string& path, const std::string& bytes) {
  round.sentinels[path] = bytes;
}

std::vector<std::string> FramesFor(const std::string& input, const std::vector<std::string>& kinds,
                                   int padding) {
  std::vector<std::string> frames;
  for (size_t i = 0; i < kinds.size(); ++i) {
    frames.push_back(FrameOfKind(kinds[i], "frame " + std::to_string(i + 1) + " of " + input,
                                 static_cast<size_t>(padding)));
  }
  return frames;
}

void WriteFakeScript(const std::string& folder, const std::vector<std::string>& kinds, int pause_ms,
                     int padding) {
  std::string script = "pause " + std::to_string(pause_ms) + "\n";
  for (size_t i = 0; i < kinds.size(); ++i) {
    char name[32];
    snprintf(name, sizeof name, "frame%05zu.jpg", i + 1);
    script += std::string("kind ") + name + " " + kinds[i] + " " + std::to_string(padding) +
              " frame " + std::to_string(i + 1) + " of \\i\n";
  }
  WriteFile(folder + "/fake.txt", script);
}

void DrawScenario(Round& round) {
  MakeFolder(round.At("user"));
  MakeFolder(round.At("packs"));
  // Folders of the user's that a link may come to point at, with photos named like frames.
  for (const char* folder : {"user/photos", "user/otherlib", "user/otherlib/temp"}) {
    MakeFolder(round.At(folder));
  }
  for (const char* file :
       {"user/neighbour.txt", "user/photos/frame90001.jpg", "user/photos/holiday.jpg",
        "user/otherlib/temp/frame90001.jpg", "user/otherlib/temp/notes.txt"}) {
    UserFile(round, file);
  }
  // Empty, as a lock an earlier run left would be.
  WriteFile(round.At("user/empty.txt"), "");
  AddSentinel(round, round.At("user/empty.txt"), "");
  const int kind = round.Draw(0, 9);
  if (kind <= 2) {
    OneConversion(round);
  } else if (kind <= 4) {
    SameFolder(round);
  } else if (kind == 5) {
    OneOutput(round);
  } else if (kind == 6) {
    OutputIsInput(round);
  } else if (kind == 7) {
    OutputIsFfmpeg(round);
  } else if (kind == 8) {
    OutputIsLock(round);
  } else {
    OutputInTemp(round);
  }
}
