// Test support for the driver's tests: a system of the stand-in VISA library in a temporary
// directory (description, configuration file), a driver on it, and readers for bags and
// for the configuration file as another program would see it. Tests only (header-only).
//
// Thread-safety: set up and torn down on the test's main thread; the driver itself may then
// be used from any thread.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "driver/CVisaSysExpertDriver.h"
#include "driver/FakeHostLookups.h"
#include "driver/INotificationHandler.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/LoopbackListener.h"
#include "foundation/testing/StandInSystem.h"
#include "foundation/testing/TempDir.h"
#include "rules/WideText.h"

namespace zu::driver::testing {

// A value read back from a bag.
using TagValue = std::variant<bool, int32_t, uint32_t, std::wstring>;
using TagValues = std::map<PropertyTag, TagValue>;

inline TagValue Bool(bool v) { return TagValue(v); }
inline TagValue Long(int32_t v) { return TagValue(v); }
inline TagValue ULong(uint32_t v) { return TagValue(v); }
inline TagValue Text(const char* v) { return TagValue(zu::dsc::Widen(v)); }

inline std::string Describe(const TagValue& v) {
  char buffer[64];
  switch (v.index()) {
    case 0: return std::get<bool>(v) ? "true" : "false";
    case 1: std::snprintf(buffer, sizeof buffer, "long %d", std::get<int32_t>(v)); return buffer;
    case 2: std::snprintf(buffer, sizeof buffer, "ulong 0x%X", std::get<uint32_t>(v)); return buffer;
    default: return "\"" + zu::dsc::Narrow(std::get<std::wstring>(v)) + "\"";
  }
}

// Every tag of the bag with its value.
inline TagValues ReadBag(IvqSysPropertyBag* bag) {
  TagValues values;
  IvqSysEnumPropertyTag* tags = nullptr;
  EXPECT_EQ(bag->GetTags(&tags), S_OK);
  if (tags == nullptr) return values;
  PropertyTag tag = 0;
  uint32_t fetched = 0;
  while (tags->Next(1, &tag, &fetched) == S_OK && fetched == 1) {
    int32_t type = 0;
    bag->GetType(tag, &type);
    switch (type) {
      case vqSysPropertyTypeBool: {
        int32_t v = 0;
        bag->GetBool(tag, &v);
        values[tag] = v != 0;
        break;
      }
      case vqSysPropertyTypeLong: {
        int32_t v = 0;
        bag->GetLong(tag, &v);
        values[tag] = v;
        break;
      }
      case vqSysPropertyTypeULong: {
        uint32_t v = 0;
        bag->GetULong(tag, &v);
        values[tag] = v;
        break;
      }
      case vqSysPropertyTypeString: {
        CzuBStr v;
        bag->GetString(tag, &v);
        values[tag] = std::wstring(v.IsNull() ? L"" : v.get());
        break;
      }
      default:
        ADD_FAILURE() << "unexpected type " << type << " of tag 0x" << std::hex << tag;
    }
  }
  tags->Release();
  return values;
}

// Checks that `values` holds each expected tag with its value; `what` names the item.
inline void ExpectTags(const TagValues& values, const TagValues& expected, const std::string& what) {
  for (const auto& e : expected) {
    const auto found = values.find(e.first);
    if (found == values.end()) {
      ADD_FAILURE() << what << ": tag 0x" << std::hex << e.first << " missing (expected "
                    << Describe(e.second) << ")";
    } else if (!(found->second == e.second)) {
      ADD_FAILURE() << what << ": tag 0x" << std::hex << e.first << " is "
                    << Describe(found->second) << ", expected " << Describe(e.second);
    }
  }
}

inline std::wstring TextOf(const TagValues& values, PropertyTag tag) {
  const auto found = values.find(tag);
  if (found == values.end() || found->second.index() != 3) return L"<none>";
  return std::get<std::wstring>(found->second);
}

// Records the change notices the driver sends.
class RecordingSink : public INotificationHandler {
 public:
  void OnItemsAdded(const std::vector<std::string>& names) override { Add("added", names); }
  void OnItemsChanged(const std::vector<std::string>& names) override { Add("changed", names); }
  void OnItemsRemoved(const std::vector<std::string>& names) override { Add("removed", names); }
  std::vector<std::string> notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
  }

 private:
  void Add(const char* kind, const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& n : names) notices_.push_back(std::string(kind) + " " + n);
  }
  std::mutex mutex_;
  std::vector<std::string> notices_;
};

// A temporary system: description and configuration file, pointed to by the stand-in
// library's environment variables for the lifetime of the object (every one put back as
// it was afterwards).
class SimulatedSystem {
 public:
  SimulatedSystem()
      : systemPath_(dir_.File("system.yaml")),
        configPath_(dir_.File("visaconf.ini")),
        standIn_(zu::testing::StandInFilesIn(dir_.path())) {}

  // Files are written beside and renamed into place, as another program would do it, so
  // that every reader sees either the old or the new file.
  void Describe(const std::string& yaml) { Replace(systemPath_, yaml); }
  void Configure(const std::string& ini) { Replace(configPath_, ini); }
  // The configuration file as it is now; empty when there is none.
  std::string ConfigText() const { return zu::testing::ReadFileOr(configPath_, ""); }
  const std::string& configPath() const { return configPath_; }
  const zu::testing::TempDir& dir() const { return dir_; }

 private:
  void Replace(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".new";
    {
      FILE* f = std::fopen(temporary.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
  }

  zu::testing::TempDir dir_;
  std::string systemPath_;
  std::string configPath_;
  zu::testing::ScopedStandInSystem standIn_;
};

// The configuration file's sections and keys as plain text, the way a line-oriented reader
// sees them: "[Section]" lines and "Key=Value" lines (enclosing double quotes of the value
// removed, nothing unescaped). Lines that are neither are collected under "" as "?" keys, so
// that a test notices anything unexpected.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;

inline IniSections ParseIni(const std::string& text) {
  IniSections sections;
  std::string section;
  size_t start = 0;
  int stray = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections[section];
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      sections[""]["?" + std::to_string(stray++)] = line;
      continue;
    }
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    sections[section][line.substr(0, equals)] = value;
  }
  return sections;
}

// The resource table as a fresh store reads it from `path` (another reader of the file).
inline std::vector<VisaConfigRsrcEntry> ReadTableFromFile(const std::string& path) {
  VisaConfigStore* store = nullptr;
  std::vector<VisaConfigRsrcEntry> entries;
  if (VisaConfigOpen(path.c_str(), &store, 0) != VISACFG_OK) {
    ADD_FAILURE() << "cannot open " << path;
    return entries;
  }
  VisaConfigRsrcTable table = {0, nullptr};
  if (VisaConfigGet(store, VISACFG_RSRC_TABLE, &table) == VISACFG_OK && table.entries != nullptr) {
    entries.assign(table.entries, table.entries + table.count);
  }
  VisaConfigClose(store, 0, 0);
  return entries;
}

// A request bag for ValidateNewItem, CreateItem or ModifyItem.
class Request {
 public:
  Request() : bag_(zu::objmodel::CreatePropertyBag()) {}
  ~Request() { bag_->Release(); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  Request& Bool(PropertyTag tag, bool v) { EXPECT_EQ(bag_->SetBool(tag, v), S_OK); return *this; }
  Request& ULong(PropertyTag tag, uint32_t v) { EXPECT_EQ(bag_->SetULong(tag, v), S_OK); return *this; }
  Request& Long(PropertyTag tag, int32_t v) { EXPECT_EQ(bag_->SetLong(tag, v), S_OK); return *this; }
  Request& Text(PropertyTag tag, const std::string& v) {
    EXPECT_EQ(bag_->SetString(tag, zu::dsc::Widen(v).c_str()), S_OK);
    return *this;
  }
  CvqDynamicPropertyBag* bag() { return bag_; }

 private:
  CvqDynamicPropertyBag* bag_;
};

// A listener on 127.0.0.1 with a port of the system's choice, closed at the end.
using zu::testing::LoopbackListener;

// A new driver on the current system; fails the test when it cannot be made.
inline std::unique_ptr<CVisaSysExpertDriver> MakeDriver(INotificationHandler* sink) {
  HRESULT result = E_FAIL;
  auto driver = std::make_unique<CVisaSysExpertDriver>(sink, &result);
  EXPECT_EQ(result, S_OK);
  return driver;
}

// Fills a new bag through GetItemProperties.
inline HRESULT GetItem(CVisaSysExpertDriver& driver, const std::string& name, TagValues* values) {
  CvqDynamicPropertyBag* bag = zu::objmodel::CreatePropertyBag();
  const HRESULT result = driver.GetItemProperties(zu::dsc::Widen(name).c_str(), bag);
  *values = ReadBag(bag);
  bag->Release();
  return result;
}

// EnumerateItems, as tag values keyed by resource name (TagResourceName).
inline std::map<std::string, TagValues> EnumerateItems(CVisaSysExpertDriver& driver,
                                                       HRESULT* result) {
  std::vector<IvqSysPropertyBag4*> bags;
  *result = driver.EnumerateItems(bags);
  std::map<std::string, TagValues> items;
  for (IvqSysPropertyBag4* bag : bags) {
    TagValues values = ReadBag(bag);
    const std::string name = zu::dsc::Narrow(TextOf(values, 0x101D000u));
    EXPECT_EQ(items.count(name), 0u) << name << " listed twice";
    items[name] = std::move(values);
    EXPECT_EQ(bag->Release(), 0u) << "the caller holds the only reference";
  }
  return items;
}

inline std::vector<std::string> EnumerateNames(CVisaSysExpertDriver& driver, HRESULT* result) {
  std::vector<std::wstring> wide;
  *result = driver.EnumerateItemNames(wide);
  std::vector<std::string> names;
  for (const std::wstring& w : wide) names.push_back(zu::dsc::Narrow(w));
  return names;
}

}  // namespace zu::driver::testing
