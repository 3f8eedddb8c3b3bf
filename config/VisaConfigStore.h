// VisaConfigStore: the plug-in's view of the VISA configuration file, the INI file that
// the VISA library also reads (configured network and serial-over-Ethernet resources,
// aliases, interface settings, remote servers and access rules) plus the passport files.
//
// The file is held in one INI document (ProfileDocument.h, names compared exactly).
// Items are read and changed by numeric id through VisaConfigGet / VisaConfigSet; a Set
// changes the document only, and nothing reaches the file before VisaConfigSave.
//
// Texts are stored escaped and read back unescaped, so every text saved comes back byte
// for byte however often it is saved. Serial settings live in their resource entry.
//
// Change detection uses the file's full stamp (modification time to the nanosecond, size,
// inode, device), so a rewrite within the same second is still noticed.
//
// Ownership: buffers that VisaConfigGet hands out (the arrays behind tables and lists)
// belong to the store and stay valid until VisaConfigDiscard, VisaConfigRefresh reloads,
// or VisaConfigClose. Tables handed in to VisaConfigSet are only read.
//
// Thread-safety: none inside; one thread at a time may use a store. Different stores are
// independent (nothing is shared between them).
//
// Failure: every function returns a code below and never throws.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct VisaConfigStore;

// Results.
constexpr int32_t VISACFG_OK = 0;
constexpr int32_t VISACFG_NOTHING_TO_DO = 2;    // no document, not dirty, no change needed
constexpr int32_t VISACFG_E_CANNOT_OPEN = -1;   // no memory, or no default path
constexpr int32_t VISACFG_E_NO_MEMORY = -3;     // also: no passports found (item 29)
constexpr int32_t VISACFG_E_UNKNOWN_ITEM = -4;  // also: item 29/43 without passports dir
constexpr int32_t VISACFG_E_EMPTY_TABLE = -5;   // the table came back with count 0
constexpr int32_t VISACFG_E_BAD_ARGUMENT = -6;  // null argument, unterminated or unusable text
constexpr int32_t VISACFG_E_NO_STORE = -7;
constexpr int32_t VISACFG_E_SAVE_FAILED = -8;
constexpr int32_t VISACFG_E_NOT_WRITABLE = -14;  // save refused: no write access; retry later

// Item ids of VisaConfigGet / VisaConfigSet and the type `data` points to. "u32" items
// read and write a uint32_t; "s32" items an int32_t. A Get of a missing key leaves the
// output unchanged, so the caller's initial value is the default.
enum VisaConfigItem : int32_t {
  VISACFG_DISABLE_IB_LISTEN = 2,         // u32, GPIB-CONFIG
  VISACFG_DISABLE_AUTO_FIND = 3,         // u32, GPIB-VXI-CONFIG
  VISACFG_START_DEBUG = 4,               // u32, GPIB-VXI-CONFIG
  VISACFG_CLEAR_WORD = 5,                // Get only: stores 0 in the u32
  // u32 in/out. Get: board number in the low 16 bits in; BoardN (default 1) added in
  // the high 16 bits out. Set: board number in the low 16 bits, enable when any high
  // bit is set.
  VISACFG_GPIB_BOARD = 6,
  VISACFG_RSRC_TABLE = 7,                // VisaConfigRsrcTable (Get: out; Set: in)
  VISACFG_ALWAYS_REFRESH = 8,            // u32, VISA-CONFIG
  VISACFG_ADD_RSRC = 9,                  // Set only: const VisaConfigRsrcEntry
  VISACFG_GPIB_VXI_TABLE = 10,           // Get only: VisaConfigRsrcTable, Address in extra
  VISACFG_ENET_CONNECT_TMO = 14,         // u32, GPIB-CONFIG EnetConnectTmoSec
  VISACFG_ALIASES = 16,                  // VisaConfigAliasList
  VISACFG_MAX_GET_ATTRS_IMMEDIATE = 19,  // Get only: u32, VISA-CONFIG
  VISACFG_MIN_ASYNC_COUNT = 20,          // u32, VISA-CONFIG
  VISACFG_UNLOAD_PASSPORTS = 25,         // u32, VISA-CONFIG
  VISACFG_RETRY_AFTER_FAILURE = 26,      // u32, GPIB-VXI-CONFIG
  VISACFG_SYNC_ALL_SOCKET = 27,          // u32, TCPIP-RSRCS SynchronizeAllSocket
  VISACFG_SYNC_ALL_VXI11 = 28,           // u32, TCPIP-RSRCS SynchronizeAllVxi11
  VISACFG_PASSPORTS = 29,                // VisaConfigPassportList; Set writes the files.
                                         // A failing visaFrameworkPath's result is returned.
  VISACFG_SHOW_REGISTERED_DEV_ONLY = 30,  // u32, VISA-CONFIG (falls back to PXI-CONFIG)
  VISACFG_SERVERS = 31,                  // VisaConfigServerList, REMOTE-CONFIG
  VISACFG_ENABLE_SERVER = 34,            // Set only: const char* server name (any case)
  VISACFG_DISABLE_SERVER = 35,           // Set only: const char* server name (any case)
  VISACFG_NUM_SERVERS = 36,              // Get only: u32
  VISACFG_ACCESS_LIST = 41,              // VisaConfigAccessList, REMOTE-ACCESS
  VISACFG_SERVER_PORT = 42,              // u32, VISASERVER-CONFIG Port
  VISACFG_PASSPORT_DIR = 43,             // Set only: const char* directory
  VISACFG_FORCE_SPY_PEEK_POKE = 45,      // s32, -1 when missing; Set -1 writes nothing
  VISACFG_RUN_ON_STARTUP = 46,           // s32, -1 when missing; Set -1 writes nothing
};

// Every text field holds at most 255 characters and a terminator.
constexpr size_t VISACFG_TEXT_SIZE = 256;

// Serial settings of a serial (ASRL-RSRC-ALIAS) or serial-over-Ethernet (ASRL-ENET-RSRCS)
// entry, as the file's numbers (the VISA encodings). systemName is kept for serial
// resources of this machine only.
struct VisaConfigSerialSettings {
  uint32_t baudRate;
  uint32_t dataBits;
  uint32_t parity;
  uint32_t stopBits;
  uint32_t flowCtrl;
  char systemName[VISACFG_TEXT_SIZE];
};

// One configured resource. A plain record: copy, move and overwrite entries freely.
struct VisaConfigRsrcEntry {
  uint32_t enabled;
  char name[VISACFG_TEXT_SIZE];   // resource name
  char alias[VISACFG_TEXT_SIZE];  // "" when none
  uint32_t isStatic;
  uint32_t aliasOnly;  // 1: only an alias record names this resource
  uint32_t extra;      // numeric Address of a GPIB-VXI resource, else 0
  VisaConfigSerialSettings serial;  // used for serial and serial-over-Ethernet entries
};

struct VisaConfigRsrcTable {
  uint32_t count;
  VisaConfigRsrcEntry* entries;  // count entries (null when count is 0)
};

struct VisaConfigAliasRecord {
  char rsrcName[VISACFG_TEXT_SIZE];
  char alias[VISACFG_TEXT_SIZE];
  uint32_t used;  // internal to the table read; ignored on Set
};

struct VisaConfigAliasList {
  uint32_t count;
  VisaConfigAliasRecord* records;
};

struct VisaConfigServer {
  uint32_t enabled;
  char name[VISACFG_TEXT_SIZE];
  uint32_t port;  // 0: not written
};

struct VisaConfigServerList {
  uint32_t count;
  VisaConfigServer* servers;
};

struct VisaConfigAccessEntry {
  char address[VISACFG_TEXT_SIZE];
  uint32_t accessLevel;
};

struct VisaConfigAccessList {
  uint32_t count;
  VisaConfigAccessEntry* entries;
};

constexpr size_t VISACFG_PATH_SIZE = 1024;

struct VisaConfigPassport {
  uint32_t enabled;
  char libName[VISACFG_TEXT_SIZE];
  char libDescription[VISACFG_TEXT_SIZE];
  char filePath[VISACFG_PATH_SIZE];  // the passport file this entry lives in
};

struct VisaConfigPassportList {
  uint32_t allWritable;  // 0 when any passport file is not writable
  uint32_t count;
  VisaConfigPassport* passports;
};

// Opens a store on `path`; null, "" or the VISA library's default path select the default
// file (visaConfigIniPath). Reads the file; when it cannot be read and
// writeDefaultsIfUnreadable is 1, the defaults are written into the document, which is
// then dirty so that the next save creates the file. Returns 0, or -1 (no memory, no
// default path, null out) with *store null.
int32_t VisaConfigOpen(const char* path, VisaConfigStore** store,
                       int32_t writeDefaultsIfUnreadable);

// The path of the store's file, as opened (the default file's when none was given); valid
// until VisaConfigClose. It never changes, so any thread may ask while another uses the
// store. Null for a null store.
const char* VisaConfigFilePath(const VisaConfigStore* store);

// 2 when a document is loaded and the file is unchanged since it was loaded or saved;
// otherwise drops the document and every handed-out buffer, reads the file again (filling
// in defaults when it cannot be read) and returns 0; -1 without memory, -7 for null.
int32_t VisaConfigRefresh(VisaConfigStore* store);

// 1 when no document is loaded, when the file changed (or is missing) since it was loaded
// or saved, or when it was there but could not be read at the last load; else 0. Reloads
// nothing.
int32_t VisaConfigIsStale(const VisaConfigStore* store);

// Saves the document when dirty, holding the file's save lock (ProfileSaveLock.h) while it
// does; -14 when another saver holds that lock longer than a save waits for it.
//
// A program that does not take the lock may replace or edit the file after the document was
// read. The save looks for that twice: before it writes, and again just before its rename
// replaces the file (after the temporary file was written and synced). What is left between
// that last look and the rename is one stat call: an edit that lands in those microseconds is
// lost. When the file is no longer the one the document was read from, the save reads it
// again and makes the changes since the last load or save (VisaConfigSet calls, in order)
// once more, on a copy, then writes; a few times at most while the file keeps changing, then
// -8. What is kept of the other program's writing:
//  - changes of single keys (settings, a server's or a board's enabling) are made over the
//    new file: its other keys and sections stay, and a key both changed is this store's;
//  - an added resource or alias (item 9) is appended after the entries the file holds now,
//    unless the file names that resource or that alias already (the save is then refused as
//    below: it would hold it twice);
//  - a change that rewrites whole sections (item 7: every resource section and ALIASES;
//    16: ALIASES; 31: REMOTE-CONFIG; 41: REMOTE-ACCESS) is made again only when the new
//    file holds those sections exactly as they were read. Otherwise it would drop what the
//    other program wrote there: the save is refused with -8, the other program's file is
//    left as it is and VisaConfigSaveWasOutrun says so; the caller may read the file again
//    and make its change anew.
// A new file that cannot be read is never saved over (-8), and so is a document whose
// changes cannot be made again (a Set that ran out of memory part-way). A change is never
// made twice: once the rename has put the new file in place, its stamp is the store's (also
// when the directory's sync after it failed, -8: the store then stays dirty and the next
// save writes and syncs once more, without making the changes again).
// Buffers handed out stay valid until the next discard. safe 1 replaces the file by a synced
// temporary file and a rename (mode, owner and group kept; the directory synced), so once 0
// is returned the new content survives a power cut and a failure leaves the old file; safe 0
// rewrites in place and syncs. Returns 0, 2 (no document or nothing changed), -7, -14 (no
// write access, or the save lock held elsewhere: the caller may retry) or -8 (any other
// failure; the document stays dirty). A file that exists but could not be loaded (read
// error, foreign encoding) is never overwritten: its save gives -8 until the file is
// readable or gone.
int32_t VisaConfigSave(VisaConfigStore* store, int32_t safe);

// 1 when the last VisaConfigSave gave -8 because another program changed the file and the
// changes could not be made over what it wrote; else 0 (also for null).
int32_t VisaConfigSaveWasOutrun(const VisaConfigStore* store);

// Holds the configuration file's save lock for this store until VisaConfigUnlockFile:
// every other saver of the file, in this process or another, waits for it (within its bound). Taken before the
// file is read for a change and kept until the change is saved, so that no save writes over
// a change it has not read. Holds nest (each lock needs its unlock). Returns 0, -7 (null
// store), -14 (the directory refused access, or another saver held the lock all the time a
// save waits for it) or -8 (it cannot be opened or locked).
// REQUIRES: the store is used by one thread while it holds the lock (the lock belongs to
// that thread).
int32_t VisaConfigLockFile(VisaConfigStore* store);
// 0, 2 when the lock was not held, -7 for null.
int32_t VisaConfigUnlockFile(VisaConfigStore* store);

// Drops the document and every handed-out buffer. -7, 2 (no document) or 0.
int32_t VisaConfigDiscard(VisaConfigStore* store);

// Saves when asked and dirty, then frees the store (also when the save failed). Returns
// 0 or the save's result; null gives -7.
int32_t VisaConfigClose(VisaConfigStore* store, int32_t save, int32_t safe);

// Writes the default settings into the document (creating one if none is loaded) and
// marks it dirty. 0, -3 or -7.
int32_t VisaConfigWriteDefaults(VisaConfigStore* store);

// Items: see VisaConfigItem for the type behind `data`. Unknown ids give -4; a null store
// -7; a null `data` -6; no document loaded (after a discard) -7. A table or list Get
// that fails leaves count 0 and a null array. VisaConfigSet marks the document dirty when
// it changed it; it checks its whole input first, so -6 (an unterminated text, or an
// alias record that could not be read back: empty field or an apostrophe) changes
// nothing. Only running out of memory part-way (-3) can leave a partial change.
int32_t VisaConfigGet(VisaConfigStore* store, int32_t id, void* data);
int32_t VisaConfigSet(VisaConfigStore* store, int32_t id, const void* data);
