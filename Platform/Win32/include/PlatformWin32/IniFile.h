// A small INI file: "[section]" headers, "key = value" lines, ';' or '#'
// comments. Sections and keys match case-insensitively (ASCII) and keep the
// case first written; saving keeps the order and the comments of the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win32 {

class IniFile {
 public:
  // Reads the file; a missing file gives an empty document and true, an
  // unreadable one false.
  bool load(const std::string& nativePath);
  // Writes the document atomically (temporary file and rename).
  bool save(const std::string& nativePath) const;

  void parse(const std::string& text);
  std::string text() const;

  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  // Adds the section and the key when missing, else replaces the value in place.
  void set(const std::string& section, const std::string& key, const std::string& value);
  bool remove(const std::string& section, const std::string& key);
  // The keys of a section in file order (empty when the section is missing).
  std::vector<std::string> keys(const std::string& section) const;
  bool hasSection(const std::string& section) const;

 private:
  struct Line {
    std::string raw;       // the line as read (comments, blanks, headers)
    std::string section;   // the section the line belongs to
    std::string key;       // set for key lines
    std::string value;     // set for key lines
    bool isKey = false;
    bool isHeader = false;
  };
  std::vector<Line> lines_;
};

}  // namespace win32
