// reg: the registry tool of the machine, with the command lines and the
// output layout of its Windows counterpart:
//   reg query KEY [/v NAME | /ve] [/s]
//   reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
// Exit code 0 on success, 1 on failure with "ERROR: ..." on standard error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"

using namespace win32;

namespace {

constexpr const char* NotFound = "The system was unable to find the specified registry key or value.";

struct Failure {
  std::string message;
};

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string errorText(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return NotFound;
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    default: {
      const std::string problem = registryStoreProblem();
      return "The registry operation failed (error " + std::to_string(err) + ")." +
             (problem.empty() ? std::string() : "\n" + problem);
    }
  }
}

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

void check(DWORD err) {
  if (err != ERROR_SUCCESS) fail(errorText(err));
}

struct KeyName {
  HKEY root{};
  std::string rootName;  // the long form, as the output shows it
  std::string path;      // below the root, without leading or trailing backslashes
  std::string full() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

KeyName parseKey(const std::string& text) {
  std::string rest = text;
  // A remote machine prefix ("\\host\") is not supported.
  if (rest.rfind("\\\\", 0) == 0) fail("Invalid key name.");
  const std::size_t slash = rest.find('\\');
  const std::string root = upper(rest.substr(0, slash));
  KeyName key;
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    key.root = HKEY_LOCAL_MACHINE;
    key.rootName = "HKEY_LOCAL_MACHINE";
  } else if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    key.root = HKEY_CURRENT_USER;
    key.rootName = "HKEY_CURRENT_USER";
  } else if (root == "HKU" || root == "HKEY_USERS") {
    key.root = HKEY_USERS;
    key.rootName = "HKEY_USERS";
  } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
    key.root = HKEY_CLASSES_ROOT;
    key.rootName = "HKEY_CLASSES_ROOT";
  } else {
    fail("Invalid key name.");
  }
  if (slash != std::string::npos) key.path = rest.substr(slash + 1);
  while (!key.path.empty() && key.path.back() == '\\') key.path.pop_back();
  return key;
}

std::string typeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "0x" + std::to_string(type);
  }
}

std::optional<DWORD> typeFromName(const std::string& name) {
  const std::string u = upper(name);
  for (DWORD t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD}) {
    if (typeName(t) == u) return t;
  }
  return std::nullopt;
}

std::u16string unitsOf(const std::vector<std::uint8_t>& data) {
  std::u16string s(data.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
  return s;
}

std::string hex(const std::vector<std::uint8_t>& data) {
  std::string out;
  char two[3];
  for (std::uint8_t b : data) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  return out;
}

std::string showData(const RegKey::Value& v) {
  switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string s = unitsOf(v.data);
      const std::size_t zero = s.find(u'\0');
      if (zero != std::u16string::npos) s.resize(zero);
      return narrow(s);
    }
    case REG_MULTI_SZ: {
      std::u16string s = unitsOf(v.data);
      while (!s.empty() && s.back() == u'\0') s.pop_back();
      std::string out;
      std::size_t pos = 0;
      for (;;) {
        const std::size_t zero = s.find(u'\0', pos);
        out += narrow(s.substr(pos, zero == std::u16string::npos ? std::u16string::npos : zero - pos));
        if (zero == std::u16string::npos) break;
        out += "\\0";
        pos = zero + 1;
      }
      return out;
    }
    case REG_DWORD:
      if (v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", d);
        return text;
      }
      return hex(v.data);
    case REG_QWORD:
      if (v.data.size() == 8) {
        std::uint64_t q;
        std::memcpy(&q, v.data.data(), 8);
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(q));
        return text;
      }
      return hex(v.data);
    default:
      return hex(v.data);
  }
}

void printValue(const std::u16string& name, const RegKey::Value& v) {
  std::cout << "    " << (name.empty() ? std::string("(Default)") : narrow(name)) << "    " << typeName(v.type)
            << "    " << showData(v) << "\n";
}

// Prints a key's values, and either its subkeys' names or (recursively) the subkeys themselves.
void printKey(const RegKey& key, const std::string& fullName, bool recursive) {
  std::vector<std::u16string> values, subKeys;
  check(key.valueNames(values));
  check(key.subKeyNames(subKeys));
  std::cout << fullName << "\n";
  for (const auto& name : values) {
    RegKey::Value v;
    if (key.queryValue(name, v) == ERROR_SUCCESS) printValue(name, v);
  }
  if (!values.empty() || recursive) std::cout << "\n";
  for (const auto& sub : subKeys) {
    const std::string subName = fullName + "\\" + narrow(sub);
    if (recursive) {
      RegKey child;
      check(child.open(key.get(), sub, KEY_READ));
      printKey(child, subName, true);
    } else {
      std::cout << subName << "\n";
    }
  }
}

struct Options {
  std::optional<std::string> value;  // /v NAME, or "" for /ve
  bool allValues = false;            // /va
  bool recursive = false;            // /s (query)
  bool force = false;                // /f
  std::optional<std::string> type;   // /t
  std::optional<std::string> data;   // /d
  std::string separator = "\\0";     // /s (add)
};

Options parseOptions(const std::vector<std::string>& args, std::size_t from, const std::string& command) {
  Options o;
  auto needArg = [&](std::size_t& i) -> std::string {
    if (i + 1 >= args.size()) fail("Invalid syntax.\nType \"REG " + command + " /?\" for usage.");
    return args[++i];
  };
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) fail("Invalid syntax.\nType \"REG " + command + " /?\" for usage.");
    const std::string sw = upper(a.substr(1));
    if (sw == "V") o.value = needArg(i);
    else if (sw == "VE") o.value = "";
    else if (sw == "VA" && command == "DELETE") o.allValues = true;
    else if (sw == "S" && command == "QUERY") o.recursive = true;
    else if (sw == "S" && command == "ADD") o.separator = needArg(i);
    else if (sw == "F" && command != "QUERY") o.force = true;
    else if (sw == "T" && command == "ADD") o.type = needArg(i);
    else if (sw == "D" && command == "ADD") o.data = needArg(i);
    else fail("Invalid syntax.\nType \"REG " + command + " /?\" for usage.");
  }
  return o;
}

bool confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  answer = upper(answer);
  return answer == "Y" || answer == "YES";
}

int query(const KeyName& name, const Options& o) {
  RegKey key;
  check(key.open(name.root, widen(name.path), KEY_READ));
  std::cout << "\n";
  if (o.value) {
    RegKey::Value v;
    check(key.queryValue(widen(*o.value), v));
    std::cout << name.full() << "\n";
    printValue(widen(*o.value), v);
    std::cout << "\n";
    return 0;
  }
  printKey(key, name.full(), o.recursive);
  return 0;
}

std::vector<std::uint8_t> encode(DWORD type, const std::string& text, const std::string& separator) {
  std::vector<std::uint8_t> out;
  auto appendUnits = [&out](const std::u16string& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    out.insert(out.end(), p, p + s.size() * 2);
  };
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      appendUnits(widen(text) + u'\0');
      break;
    case REG_MULTI_SZ: {
      std::size_t pos = 0;
      while (!text.empty()) {
        const std::size_t next = text.find(separator, pos);
        const std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (part.empty()) fail("Invalid syntax.");  // an empty string would end the list early
        appendUnits(widen(part) + u'\0');
        if (next == std::string::npos) break;
        pos = next + separator.size();
      }
      appendUnits(std::u16string(1, u'\0'));
      break;
    }
    case REG_DWORD:
    case REG_QWORD: {
      const std::string digits = text.empty() ? "0" : text;
      char* end = nullptr;
      errno = 0;
      const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
      if (errno != 0 || *end != '\0' || digits[0] == '-' || (type == REG_DWORD && v > 0xFFFFFFFFull)) {
        fail("Invalid syntax.");
      }
      for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
      break;
    }
    default: {
      if (text.size() % 2 != 0) fail("Invalid syntax.");
      for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
        if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) fail("Invalid syntax.");
        out.push_back(static_cast<std::uint8_t>(b));
      }
    }
  }
  return out;
}

int add(const KeyName& name, const Options& o) {
  DWORD type = REG_SZ;
  if (o.type) {
    auto t = typeFromName(*o.type);
    if (!t) fail("Invalid syntax.\nType \"REG ADD /?\" for usage.");
    type = *t;
  }
  const std::vector<std::uint8_t> data = encode(type, o.data.value_or(""), o.separator);
  RegKey key;
  check(key.create(name.root, widen(name.path), KEY_ALL_ACCESS));
  if (o.value) {
    const std::u16string valueName = widen(*o.value);
    if (!o.force && regQueryValueEx(key.get(), valueName, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        !confirm("Value " + (o.value->empty() ? std::string("(Default)") : *o.value) + " exists, overwrite")) {
      std::cout << "The operation was canceled by the user.\n";
      return 0;
    }
    check(key.setBinary(valueName, data.data(), data.size(), type));
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

DWORD deleteTree(HKEY parent, const std::u16string& path) {
  RegKey key;
  DWORD err = key.open(parent, path, KEY_READ);
  if (err != ERROR_SUCCESS) return err;
  std::vector<std::u16string> subKeys;
  err = key.subKeyNames(subKeys);
  if (err != ERROR_SUCCESS) return err;
  for (const auto& sub : subKeys) {
    err = deleteTree(key.get(), sub);
    if (err != ERROR_SUCCESS) return err;
  }
  key.close();
  return regDeleteKey(parent, path);
}

int remove(const KeyName& name, const Options& o) {
  RegKey key;
  check(key.open(name.root, widen(name.path), KEY_ALL_ACCESS));
  if (o.value || o.allValues) {
    const std::string shown = o.allValues ? "all values" : o.value->empty() ? "(Default)" : *o.value;
    if (!o.force && !confirm("Delete the registry value " + shown)) {
      std::cout << "The operation was canceled by the user.\n";
      return 0;
    }
    if (o.allValues) {
      std::vector<std::u16string> values;
      check(key.valueNames(values));
      for (const auto& v : values) check(key.deleteValue(v));
    } else {
      check(key.deleteValue(widen(*o.value)));
    }
  } else {
    if (name.path.empty()) fail("Invalid key name.");  // a hive cannot go
    if (!o.force && !confirm("Permanently delete the registry key " + name.full())) {
      std::cout << "The operation was canceled by the user.\n";
      return 0;
    }
    key.close();
    check(regTransact([&] { return deleteTree(name.root, widen(name.path)); }));
  }
  std::cout << "The operation completed successfully.\n";
  return 0;
}

constexpr const char* UsageText =
    "Usage: reg query KEY [/v NAME | /ve] [/s]\n"
    "       reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "       reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "KEY is ROOT\\Path with ROOT one of HKLM, HKCU, HKCR, HKU (or the long names);\n"
    "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD or REG_BINARY.\n";

int usage() {
  std::cerr << "ERROR: Invalid syntax.\n" << UsageText;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // "reg add /?", as every error of reg suggests.
  if (const int answered = answerStandardOption(argc, argv, "reg", UsageText); answered >= 0) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return usage();
  const std::string command = upper(args[0]);
  try {
    const KeyName key = parseKey(args[1]);
    const Options options = parseOptions(args, 2, command);
    if (command == "QUERY") return query(key, options);
    if (command == "ADD") return add(key, options);
    if (command == "DELETE") return remove(key, options);
    return usage();
  } catch (const Failure& f) {
    std::cout << std::flush;
    std::cerr << "ERROR: " << f.message << "\n";
    return 1;
  }
}
