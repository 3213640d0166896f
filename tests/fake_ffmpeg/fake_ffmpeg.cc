// A stand-in for lib/ffmpeg.exe, built for both targets. It records the arguments it got, one
// "[argument]" a line, in args.txt, then follows the lines of fake.txt in the working directory.
// NAME is relative to the folder of its last argument (the scratch folder); TEXT runs to the end
// of the line and takes the escapes \n \r \t \0 \\ and \xHH, and \i for the argument after -i.
//   out TEXT           print TEXT on standard output
//   err TEXT           print TEXT on standard error
//   repeat COUNT TEXT  print TEXT COUNT times on standard output
//   frame NAME TEXT    write a file holding TEXT (its folders made first); any file that cannot
//                      be written ends the program with status 96
//   jpeg NAME TEXT     write a whole JPEG image whose comment is TEXT (tests/jpeg_image.h)
//   kind NAME KIND BYTES TEXT  write a frame file of that kind (FrameOfKind in
//                      tests/jpeg_image.h) whose comment is TEXT, of at least BYTES bytes
//   size NAME BYTES    make a whole JPEG image of BYTES bytes, its scan data zeros left unwritten
//                      (sparse where it can)
//   frames COUNT BYTES write frame00001.jpg and on, each a whole JPEG image whose comment is its
//                      number, of at least BYTES bytes
//   dir NAME           make a sub-folder
//   link NAME TARGET   make a symbolic link (exit 98 where links cannot be made)
//   undeletable NAME   make a file that can be neither deleted nor written (exit 95 if it cannot)
//   undeletable_jpeg NAME TEXT  write a whole JPEG image whose comment is TEXT, made so before it
//                      is closed (exit 95 if it cannot)
//   pause MS           wait MS milliseconds after every file written from here on
// Every file written is named on a line of written.txt in the working directory once written,
// with the input after a blank: "frame00001.jpg clip.mp4".
//   sleep MS           wait MS milliseconds now
//   remove_folder      remove the scratch folder with everything in it
//   adopt FOLDER       move everything in FOLDER (relative to the working directory) into the
//                      scratch folder, in the order ffmpeg writes frames, then remove FOLDER
//   file PATH TEXT     write a file holding TEXT at PATH, relative to the working directory
//   wait_gone NAME     wait until NAME (relative to the scratch folder) no longer exists; after
//                      30 s, end with status 94
//   rename NAME TO     rename NAME to TO, both relative to the scratch folder
//   replace PATH TARGET  move PATH (relative to the working directory) to PATH.old and put a
//                      symbolic link to TARGET in its place; write "replaced", or "pinned" when
//                      either cannot be done, into replace.txt
//   wait_for FILE      wait until FILE (relative to the working directory) exists
//   size_of FILE INTO  write the size of FILE in bytes, or "missing", into the file INTO
//   stdin              read standard input to its end and write what came into stdin.txt
//   code_page INTO     add a line to the file INTO: the console's output code page, 0 for none
//   exit STATUS        stop with that exit status
//   crash              stop by writing through a null pointer
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/fake_ffmpeg/binary_output.h"
#include "tests/fake_ffmpeg/code_page.h"
#include "tests/fake_ffmpeg/undeletable.h"
#include "tests/jpeg_image.h"

namespace fs = std::filesystem;

namespace {

std::string Unescape(const std::string& text, const std::string& input) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'n') {
      bytes += '\n';
    } else if (kind == 'r') {
      bytes += '\r';
    } else if (kind == 't') {
      bytes += '\t';
    } else if (kind == '0') {
      bytes += '\0';
    } else if (kind == 'i') {
      bytes += input;
    } else if (kind == 'x' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += kind;
    }
  }
  return bytes;
}

// Writes the file, or ends the program with status 96 when it cannot, as ffmpeg fails then too.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (!out) exit(96);
}

}  // namespace

int main(int argc, char** argv) {
  MakeStandardOutputBinary();
  {
    std::ofstream args("args.txt", std::ios::binary);
    for (int i = 0; i < argc; ++i) args << "[" << argv[i] << "]\n";
  }
  std::string input;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-i") input = argv[i + 1];
  }
  const std::string last = argc > 1 ? argv[argc - 1] : "";
  const size_t cut = last.find_last_of("/\\");
  const fs::path frames = cut == std::string::npos ? fs::path(".") : fs::path(last.substr(0, cut));
  std::chrono::milliseconds pause(0);
  // Each file written is named in written.txt, for a test to know how far it has come: framepack
  // takes the frames from the scratch folder as they are finished.
  auto written = [&](const std::string& file) {
    std::ofstream("written.txt", std::ios::binary | std::ios::app) << file << " " << input << "\n";
    std::this_thread::sleep_for(pause);
  };

  // Read whole at the start: a test may write the next run's lines while this one still runs.
  std::vector<std::string> lines;
  {
    std::ifstream script("fake.txt", std::ios::binary);
    for (std::string line; std::getline(script, line);) lines.push_back(line);
  }
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string command;
    std::string name;
    words >> command;
    std::string rest;
    auto text = [&] {
      std::getline(words, rest);
      return Unescape(rest.empty() ? rest : rest.substr(1), input);
    };
    if (command == "out" || command == "err") {
      const std::string bytes = text();
      FILE* stream = command == "out" ? stdout : stderr;
      fwrite(bytes.data(), 1, bytes.size(), stream);
      fflush(stream);
    } else if (command == "repeat") {
      long count = 0;
      words >> count;
      const std::string bytes = text();
      for (long i = 0; i < count; ++i) fwrite(bytes.data(), 1, bytes.size(), stdout);
      fflush(stdout);
    } else if (command == "frame") {
      words >> name;
      WriteBytes(frames / name, text());
      written(name);
    } else if (command == "jpeg") {
      words >> name;
      WriteBytes(frames / name, JpegImage(text()));
      written(name);
    } else if (command == "kind") {
      std::string kind;
      size_t bytes = 0;
      words >> name >> kind >> bytes;
      WriteBytes(frames / name, FrameOfKind(kind, text(), bytes));
      written(name);
    } else if (command == "size") {
      uintmax_t bytes = 0;
      words >> name >> bytes;
      // Written in one go, as ffmpeg writes a frame: the zeros between are a hole where they can.
      std::ofstream out(frames / name, std::ios::binary);
      out << JpegHead(name);
      out.seekp(static_cast<std::streamoff>(bytes - (sizeof kJpegEnd - 1)));
      out << kJpegEnd;
      out.close();
      if (!out) exit(96);
      written(name);
    } else if (command == "frames") {
      long count = 0;
      size_t bytes = 0;
      words >> count >> bytes;
      for (long i = 1; i <= count; ++i) {
        char frame_name[32];
        snprintf(frame_name, sizeof frame_name, "frame%05ld.jpg", i);
        WriteBytes(frames / frame_name, JpegImage(std::to_string(i), bytes));
        written(frame_name);
      }
    } else if (command == "dir") {
      words >> name;
      fs::create_directories(frames / name);
    } else if (command == "link") {
      std::string target;
      words >> name >> target;
      std::error_code failed;
      fs::create_symlink(target, frames / name, failed);
      if (failed) return 98;
    } else if (command == "undeletable_jpeg") {
      words >> name;
      // Made so while still open: framepack takes a frame once it is closed.
      std::ofstream out(frames / name, std::ios::binary);
      out << JpegImage(text());
      out.flush();
      if (!out || !MakeUndeletable((frames / name).string())) return 95;
      out.close();
      written(name);
    } else if (command == "undeletable") {
      words >> name;
      if (!MakeUndeletable((frames / name).string())) return 95;
    } else if (command == "pause" || command == "sleep") {
      long ms = 0;
      words >> ms;
      if (command == "pause") {
        pause = std::chrono::milliseconds(ms);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    } else if (command == "remove_folder") {
      fs::remove_all(frames);
    } else if (command == "adopt") {
      words >> name;
      // Shorter numbers first, then by their digits: frame99999.jpg before frame100000.jpg.
      std::vector<fs::path> entries;
      for (const fs::directory_entry& entry : fs::directory_iterator(name)) {
        entries.push_back(entry.path().filename());
      }
      std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.string();
        const std::string y = b.string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
      });
      for (const fs::path& entry : entries) fs::rename(fs::path(name) / entry, frames / entry);
      fs::remove(name);
    } else if (command == "replace") {
      std::string target;
      words >> name >> target;
      std::error_code failed;
      fs::rename(name, name + ".old", failed);
      if (!failed) fs::create_symlink(target, name, failed);
      WriteBytes("replace.txt", failed ? "pinned" : "replaced");
    } else if (command == "file") {
      words >> name;
      WriteBytes(name, text());
    } else if (command == "wait_gone") {
      words >> name;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (fs::exists(frames / name)) {
        if (std::chrono::steady_clock::now() > until) return 94;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else if (command == "rename") {
      std::string to;
      words >> name >> to;
      fs::rename(frames / name, frames / to);
    } else if (command == "wait_for") {
      words >> name;
      while (!fs::exists(name)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (command == "size_of") {
      std::string into;
      words >> name >> into;
      std::error_code missing;
      const uintmax_t bytes = fs::file_size(name, missing);
      WriteBytes(into, missing ? "missing" : std::to_string(bytes));
    } else if (command == "stdin") {
      std::string got;
      char chunk[4096];
      for (size_t n; (n = fread(chunk, 1, sizeof chunk, stdin)) > 0;) got.append(chunk, n);
      WriteBytes("stdin.txt", got);
    } else if (command == "code_page") {
      words >> name;
      std::ofstream(name, std::ios::binary | std::ios::app) << ConsoleCodePage() << "\n";
    } else if (command == "exit") {
      int status = 0;
      words >> status;
      return status;
    } else if (command == "crash") {
      *static_cast<volatile int*>(nullptr) = 1;
    } else if (!command.empty()) {
      std::cerr << "fake ffmpeg: unknown command " << command << "\n";
      return 97;
    }
  }
  return 0;
}
