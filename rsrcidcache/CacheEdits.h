// CacheEdits: the edits of the cache file's maps, the rules behind RsrcIdCacheFile's
// modifications (its header says what each does), for every document that holds those maps:
// RsrcIdCacheFile itself and the tools' fast document (tools/cachefile/CacheDocument.h).
//
// Each refuses a text XML cannot hold (XmlCanHold.h) with std::invalid_argument "Character
// not allowed in XML" before changing anything, so that no writer ever writes a document
// that readers reject, and returns whether the maps changed (the document is dirty then).
//
// Thread-safety: one thread at a time per map.
#pragma once

#include <string>

#include "rsrcidcache/RsrcIdCacheFile.h"

// Replaces the interface's resources when they differ in number, or in any name byte for byte
// at the same position; creates the interface when missing.
bool SetResources(RsrcIdCacheFile::InterfaceMap& interfaces, const std::string& interfaceName,
                  const CaseInsensitiveSet& resources);
// Adds one resource to the interface (created when missing) unless it is listed already.
bool AddResource(RsrcIdCacheFile::InterfaceMap& interfaces, const std::string& interfaceName,
                 const std::string& resourceName);
// Records the identification when it differs from the one held, four empty strings included.
bool SetRecord(RsrcIdCacheFile::IdentificationMap& identifications, const std::string& resourceName,
               const RsrcIdentification& record);
