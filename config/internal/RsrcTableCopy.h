// A copy of a resource table that a change wrote, kept so that the change can be made again
// over a file another program replaced. The table's records are fixed-size, mostly unused
// field space (about 800 bytes each for some 40 of text): the copy keeps the texts and the
// numbers only, and gives the records back when a replay needs them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/VisaConfigStore.h"

namespace visacfg {

class RsrcTableCopy {
 public:
  // Every text field of the table's entries is terminated (the table was accepted).
  explicit RsrcTableCopy(const VisaConfigRsrcTable& table) {
    if (table.count == 0 || table.entries == nullptr) return;
    numbers_.reserve(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
      const VisaConfigRsrcEntry& e = table.entries[i];
      Numbers n{e.enabled, e.isStatic, e.aliasOnly, e.extra, e.serial.baudRate,
                e.serial.dataBits, e.serial.parity, e.serial.stopBits, e.serial.flowCtrl,
                Text{}, Text{}, Text{}};
      Keep(e.name, &n.name);
      Keep(e.alias, &n.alias);
      Keep(e.serial.systemName, &n.systemName);
      numbers_.push_back(n);
    }
  }

  std::vector<VisaConfigRsrcEntry> Entries() const {
    std::vector<VisaConfigRsrcEntry> entries(numbers_.size());
    for (size_t i = 0; i < numbers_.size(); ++i) {
      const Numbers& n = numbers_[i];
      VisaConfigRsrcEntry& e = entries[i];
      std::memset(&e, 0, sizeof e);
      e.enabled = n.enabled;
      e.isStatic = n.isStatic;
      e.aliasOnly = n.aliasOnly;
      e.extra = n.extra;
      e.serial.baudRate = n.baudRate;
      e.serial.dataBits = n.dataBits;
      e.serial.parity = n.parity;
      e.serial.stopBits = n.stopBits;
      e.serial.flowCtrl = n.flowCtrl;
      Put(n.name, e.name);
      Put(n.alias, e.alias);
      Put(n.systemName, e.serial.systemName);
    }
    return entries;
  }

 private:
  struct Text {
    size_t at = 0;
    size_t size = 0;
  };
  struct Numbers {
    uint32_t enabled, isStatic, aliasOnly, extra, baudRate, dataBits, parity, stopBits, flowCtrl;
    Text name, alias, systemName;
  };

  template <size_t N>
  void Keep(const char (&field)[N], Text* text) {
    const size_t size = strnlen(field, N - 1);
    *text = Text{texts_.size(), size};
    texts_.append(field, size);
  }
  template <size_t N>
  void Put(const Text& text, char (&field)[N]) const {
    std::memcpy(field, texts_.data() + text.at, text.size);
    field[text.size] = '\0';
  }

  std::string texts_;
  std::vector<Numbers> numbers_;
};

}  // namespace visacfg
