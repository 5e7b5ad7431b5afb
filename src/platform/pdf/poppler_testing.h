#pragma once

// For tests: what Poppler's command-line tools read from a document. The
// bytes go to a fresh temporary file, the tool's standard output comes back.
//
//   if (!pdf::testing::PopplerAvailable()) GTEST_SKIP() << "skipped on this machine: no pdftotext";
//   std::string text = pdf::testing::PdfToText(*bytes);    // pages end with "\f"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vnx::platform::pdf::testing {

// The standard output of the command, or "" when it cannot run.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline bool PopplerAvailable() {
  return std::system("pdftotext -v >/dev/null 2>&1 && pdffonts -v >/dev/null 2>&1") == 0;
}

// Whether the two readers beside Poppler are there: qpdf and MuPDF's mutool.
inline bool OtherReadersAvailable() {
  return std::system("qpdf --version >/dev/null 2>&1 && mutool -v >/dev/null 2>&1") == 0;
}

// Which of a tool's streams RunOnDocument gives.
enum class Stream { kOutput, kComplaints, kBoth };

// Runs "<tool> <options> <file> <after>" on the document and gives its
// output, with its complaints about the input left out (or only those, or
// both).
inline std::string RunOnDocument(const std::string& tool, const std::string& options, const std::string& bytes,
                                 const std::string& after = "", Stream stream = Stream::kOutput) {
  std::string path = (std::filesystem::temp_directory_path() / "vnx-pdf-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  ::close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const char* redirect = stream == Stream::kOutput       ? " 2>/dev/null"
                         : stream == Stream::kComplaints ? " 2>&1 >/dev/null"
                                                         : " 2>&1";
  std::string out = RunCommand(tool + " " + options + " '" + path + "' " + after + redirect);
  std::filesystem::remove(path);
  return out;
}

// What the readers say about the document beyond its content, one line
// each, prefixed with the reader's name: Poppler extracting the text and
// rendering the pages (which reads the embedded fonts), "qpdf --check"
// (which checks the structure and decodes every stream) and MuPDF
// rendering the pages. Empty for a document they all read without a
// warning.
inline std::string ReaderComplaints(const std::string& bytes) {
  std::string out;
  auto add = [&out](const std::string& reader, const std::string& said, std::vector<std::string> clean = {}) {
    for (std::size_t start = 0; start < said.size();) {
      std::size_t end = said.find('\n', start);
      if (end == std::string::npos) end = said.size();
      const std::string line = said.substr(start, end - start);
      bool expected = line.empty();
      for (const std::string& c : clean) expected = expected || line.starts_with(c);
      if (!expected) out += reader + ": " + line + "\n";
      start = end + 1;
    }
  };
  add("pdftotext", RunOnDocument("pdftotext", "-enc UTF-8", bytes, "-", Stream::kComplaints));
  add("pdftoppm", RunOnDocument("pdftoppm", "-r 20 -gray", bytes, "", Stream::kComplaints));
  // qpdf reports on its output; these are the lines of a clean file.
  add("qpdf", RunOnDocument("qpdf", "--check", bytes, "", Stream::kBoth),
      {"checking ", "PDF Version: ", "File is not encrypted", "File is not linearized",
       "No syntax or stream encoding errors found; the file may still contain", "errors that qpdf cannot detect"});
  // Without colour management (-N), which Debian's MuPDF lacks and would
  // say so for every document.
  add("mutool", RunOnDocument("mutool", "draw -q -N -r 20 -F pgm -o /dev/null", bytes, "", Stream::kBoth));
  return out;
}

// The text, page by page in reading order; each page ends with "\f".
inline std::string PdfToText(const std::string& bytes) { return RunOnDocument("pdftotext", "-enc UTF-8", bytes, "-"); }

// The table of fonts: name, type, encoding and whether each is embedded.
inline std::string PdfFonts(const std::string& bytes) { return RunOnDocument("pdffonts", "", bytes); }

// A word as pdftotext places it, in points from the top left of its page.
struct Word {
  int page = 0;  // from 1
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;
};

// Every word of the document with its box, in reading order.
inline std::vector<Word> Words(const std::string& bytes) {
  const std::string html = RunOnDocument("pdftotext", "-bbox -enc UTF-8", bytes, "-");
  std::vector<Word> words;
  int page = 0;
  auto attribute = [](const std::string& tag, const std::string& name) {
    const std::size_t at = tag.find(" " + name + "=\"");
    return at == std::string::npos ? 0.0 : std::atof(tag.c_str() + at + name.size() + 3);
  };
  for (std::size_t pos = 0; (pos = html.find('<', pos)) != std::string::npos;) {
    const std::size_t close = html.find('>', pos);
    if (close == std::string::npos) break;
    const std::string tag = html.substr(pos, close - pos + 1);
    pos = close + 1;
    if (tag.starts_with("<page ")) ++page;
    if (!tag.starts_with("<word ")) continue;
    const std::size_t end = html.find("</word>", pos);
    if (end == std::string::npos) break;
    words.push_back({page, attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                     attribute(tag, "yMax"), html.substr(pos, end - pos)});
    pos = end;
  }
  return words;
}

// The text of each page.
inline std::vector<std::string> Pages(const std::string& text) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
    pages.push_back(text.substr(start, end - start));
  }
  return pages;
}

}  // namespace vnx::platform::pdf::testing
