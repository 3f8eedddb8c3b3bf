// The simulated system: which interfaces (boards) exist and which resources, each with its
// state, its attribute values, an optional tty device that backs a serial port, and the
// values its writable serial attributes accept, and the dialogues of a simulated instrument. Read from a YAML document (format in
// README.md).
//
// A SystemDescription is a plain value; ParseSystemDescription keeps no state and is safe
// from any thread. Failure behaviour: a document with any error (YAML syntax, an unknown
// key, attribute or state, a value of the wrong type, an invalid or repeated resource name)
// is rejected as a whole, with a message naming the line.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "simvisa/AttributeTable.h"
#include "simvisa/ResourceName.h"
#include "simvisa/SimulatedInstrument.h"

namespace simvisa {

enum class ResourceState { kPresent, kBusy, kNotAnswering, kAbsent };

struct DescribedResource {
  ResourceName name;
  ResourceState state = ResourceState::kPresent;
  std::map<ViAttr, AttrValue> attributes;          // as described; defaults come from the name
  std::string device;                              // tty path of a serial port, or empty
  std::map<ViAttr, std::vector<int64_t>> accepts;  // writable attribute -> accepted values
  std::vector<Dialogue> dialogues;                 // of a simulated instrument, in order
};

struct SystemDescription {
  std::set<std::pair<uint16_t, uint16_t>> interfaces;  // (interface type, number)
  std::vector<DescribedResource> resources;            // in document order
  // NameKey of each resource's canonical name -> its position in resources, so that a look-up
  // on a large rack does not walk every resource. Kept by Add; a description filled by hand
  // without it is searched entry by entry.
  std::unordered_map<std::string, size_t> positions;

  // Appends a resource and indexes it.
  void Add(DescribedResource resource);
  // Null when no resource has this name key (NameKey of the canonical name).
  const DescribedResource* Find(const std::string& key) const;
};

bool ParseSystemDescription(const std::string& yaml, SystemDescription* result,
                            std::string* error);

// Parses an interface name such as GPIB0, GPIB-VXI1, ASRL3 or USB (number 0).
bool ParseInterfaceName(const std::string& text, uint16_t* type, uint16_t* number);

}  // namespace simvisa
