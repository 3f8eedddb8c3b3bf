#include "simvisa/VisaConfigFile.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "simvisa/ResourceName.h"

namespace simvisa {

namespace {

using Section = std::vector<std::pair<std::string, std::string>>;  // keys in file order
using Document = std::map<std::string, Section>;

int CollectKey(void* user, const char* section, const char* name, const char* value) {
  try {
    (*static_cast<Document*>(user))[section].emplace_back(name, value ? value : "");
  } catch (...) {
    return 0;  // out of memory: inih counts the line as an error and goes on
  }
  return 1;
}

// inih's options are process-wide variables; they are set for our parse and put back.
std::mutex& InihMutex() {
  static std::mutex m;
  return m;
}

Document ParseIni(const std::string& text) {
  Document doc;
  std::lock_guard<std::mutex> lock(InihMutex());
  bool savedStack = ini_use_stack, savedRealloc = ini_allow_realloc;
  bool savedInline = ini_allow_inline_comments, savedMulti = ini_allow_multiline;
  int savedMax = ini_max_line, savedInitial = ini_initial_alloc;
  char* savedPrefixes = ini_start_comment_prefixes;
  static char commentPrefix[] = ";";
  // Heap line buffer that grows: lines of any length, nothing on a small thread stack.
  ini_use_stack = false;
  ini_allow_realloc = true;
  ini_initial_alloc = 512;
  ini_max_line = 1 << 20;
  // As the configuration file is written: ';' starts a comment line, values are taken
  // whole (a ';' inside a quoted value is text), indented lines are not continuations.
  ini_allow_inline_comments = false;
  ini_allow_multiline = false;
  ini_start_comment_prefixes = commentPrefix;
  ini_parse_string(text.c_str(), CollectKey, &doc);
  ini_use_stack = savedStack;
  ini_allow_realloc = savedRealloc;
  ini_initial_alloc = savedInitial;
  ini_max_line = savedMax;
  ini_allow_inline_comments = savedInline;
  ini_allow_multiline = savedMulti;
  ini_start_comment_prefixes = savedPrefixes;
  return doc;
}

// Piece number of a split long value ("Alias0 Line0002" -> 2), or 0. The stand-in reads the
// file with inih and rules of its own, not the plug-in's (rules/IniSyntax.h): it stands for a
// library from elsewhere that reads the same file.
int PieceNumber(const std::string& key, std::string* base) {
  size_t at = key.rfind(" Line");
  if (at == std::string::npos || at + 5 >= key.size()) return 0;
  int n = 0;
  for (size_t i = at + 5; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i])) || n > 100000) return 0;
    n = n * 10 + (key[i] - '0');
  }
  *base = key.substr(0, at);
  return n;
}

// A value enclosed in double quotes loses them, as the configuration engine reads it.
std::string StripQuotes(const std::string& raw) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') return raw.substr(1, raw.size() - 2);
  return raw;
}

// Joins split values (each piece has quotes of its own) and keeps the last value of a
// repeated key.
std::map<std::string, std::string> Flatten(const Section& section) {
  std::map<std::string, std::string> keys;
  std::string runKey;
  for (const auto& kv : section) {
    std::string base;
    int piece = PieceNumber(kv.first, &base);
    std::string value = StripQuotes(kv.second);
    if (piece == 1) {
      runKey = base;
      keys[runKey] = value;
    } else if (piece > 1 && !runKey.empty()) {
      keys[runKey] += value;
    } else {
      runKey.clear();
      keys[kv.first] = value;
    }
  }
  return keys;
}

// Undoes the writer's escapes: backslash-n, backslash-t, backslash-x and two hexadecimal
// digits, and a backslash before any other character.
std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
             std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
      out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool ParseUnsigned(const std::string& text, int64_t* value) {
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  std::string t = text.substr(b, e - b + 1);
  if (!t.empty() && t[0] == '+') t = t.substr(1);
  if (t.empty() || t.size() > 10) return false;
  int64_t v = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v > 0xFFFFFFFFLL) return false;
  *value = v;
  return true;
}

// The values of "<prefix>N" keys with N below count, in index order.
std::vector<std::pair<int64_t, std::string>> Numbered(const std::map<std::string, std::string>& keys,
                                                      const std::string& prefix, int64_t count) {
  std::vector<std::pair<int64_t, std::string>> out;
  for (const auto& kv : keys) {
    if (kv.first.compare(0, prefix.size(), prefix) != 0 || kv.first.size() == prefix.size()) continue;
    int64_t n;
    std::string digits = kv.first.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!ParseUnsigned(digits, &n) || n >= count) continue;
    out.emplace_back(n, kv.second);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int64_t Count(const std::map<std::string, std::string>& keys, const char* name) {
  auto it = keys.find(name);
  int64_t n = 0;
  if (it == keys.end() || !ParseUnsigned(Unescape(it->second), &n)) return 0;
  return n;
}

// 'alias','resource' (the form the file stores, inside its double quotes).
bool SplitAlias(const std::string& text, std::string* alias, std::string* resource) {
  if (text.size() < 7 || text.front() != '\'' || text.back() != '\'') return false;
  size_t mid = text.find("','");
  if (mid == std::string::npos || mid < 2) return false;
  *alias = text.substr(1, mid - 1);
  *resource = text.substr(mid + 3, text.size() - mid - 4);
  if (alias->empty() || resource->empty()) return false;
  return alias->find('\'') == std::string::npos && resource->find('\'') == std::string::npos;
}

void ReadResources(const Document& doc, const char* sectionName, bool network, bool serial,
                   VisaConfiguration* config) {
  auto it = doc.find(sectionName);
  if (it == doc.end()) return;
  std::map<std::string, std::string> keys = Flatten(it->second);
  int64_t count = Count(keys, "NumOfResources");
  for (const auto& entry : Numbered(keys, "Name", count)) {
    std::string name = Unescape(entry.second);
    ResourceName parsed;
    if (ParseResourceName(name, &parsed) != 0) continue;
    std::string n = std::to_string(entry.first);
    if (network) {
      config->networkResources.push_back(name);
    } else if (serial) {
      // A port whose system name is a host rather than a device path sits on a serial
      // device server: the library reaches it over the network, so it is found without
      // discovery like the network resources.
      auto systemName = keys.find("SystemName" + n);
      std::string server = systemName == keys.end() ? "" : Unescape(systemName->second);
      if (!server.empty() && server.front() != '/') config->networkResources.push_back(name);
    }
    if (!serial) continue;
    ConfiguredSerialSettings s;
    auto number = [&](const char* key, int64_t* value) {
      auto k = keys.find(key + n);
      if (k != keys.end() && !ParseUnsigned(Unescape(k->second), value)) *value = -1;
    };
    number("BaudRate", &s.baudRate);
    number("DataBits", &s.dataBits);
    number("Parity", &s.parity);
    number("StopBits", &s.stopBits);
    number("FlowCtrl", &s.flowControl);
    config->serial[NameKey(parsed.canonical)] = s;
  }
}

}  // namespace

VisaConfiguration ParseVisaConfiguration(const std::string& iniText) {
  VisaConfiguration config;
  // Line ends as the configuration engine knows them: LF, CR, CR LF, LF CR and NUL; inih
  // knows only LF and would stop at a NUL.
  std::string text;
  text.reserve(iniText.size());
  for (size_t i = 0; i < iniText.size(); ++i) {
    char c = iniText[i];
    if (c == '\r' || c == '\n') {
      char next = i + 1 < iniText.size() ? iniText[i + 1] : '\0';
      if ((next == '\r' || next == '\n') && next != c) ++i;
      text += '\n';
    } else {
      text += c == '\0' ? '\n' : c;
    }
  }
  Document doc = ParseIni(text);
  auto aliases = doc.find("ALIASES");
  if (aliases != doc.end()) {
    std::map<std::string, std::string> keys = Flatten(aliases->second);
    for (const auto& entry : Numbered(keys, "Alias", Count(keys, "NumAliases"))) {
      std::string alias, resource;
      if (SplitAlias(Unescape(entry.second), &alias, &resource)) {
        config.aliases.emplace_back(alias, resource);
      }
    }
  }
  ReadResources(doc, "TCPIP-RSRCS", true, false, &config);
  ReadResources(doc, "ASRL-ENET-RSRCS", true, true, &config);
  ReadResources(doc, "ASRL-RSRC-ALIAS", false, true, &config);
  return config;
}

}  // namespace simvisa
