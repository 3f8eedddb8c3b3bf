// Hostile host requests against an initialised expert: null pointers in every position, names
// of 0, 255, 256 and 10,000 characters, control characters, wide texts that are not Unicode,
// bags whose tags have the wrong types, and names of items that belong to other experts.
// Every request returns a result code and changes the configuration file only where the
// request is a valid edit; afterwards the expert still answers, and its last Release frees
// it (the AddressSanitizer run checks that nothing leaked).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/testing/HostObjects.h"
#include "expert/testing/HostSession.h"
#include "foundation/testing/FileContents.h"
#include "zuvisa/zuvisa.h"

namespace {

// The requests address bag entries by these tags, never by position. Two values of kKind matter
// below: 5 goes with the serial port requests built by SerialRequest, and 6 with the TCPIP
// requests that give a host name or an IP address.
constexpr PropertyTag kResourceName = 0x101D000, kAlias = 0x101F000, kKind = 0x1002000,
                      kIsDevice = 0x1001000, kBaud = 0x4002000, kPortName = 0x1049000,
                      kHostName = 0x1025000, kIpAddress = 0x102C000, kDeviceName = 0x4008000;

using zu::testing::ReadFile;

// Says how strictly the table test judges the returned code. kPointer demands exactly E_POINTER,
// kFailure accepts whatever FAILED() accepts, and kAnyCode checks nothing about the code. The
// checks on the configuration file run for all three.
enum class Expect {
  kPointer,  // E_POINTER
  kFailure,  // any failure code
  kAnyCode,  // a valid request or one whose answer is the expert's choice
};

// Holds one initialised expert and three more of its interfaces, each with a reference of its own.
// The members are public because the free helper functions and the lambdas of the table reach them
// through a HostileRequestTest reference.
class HostileRequestTest : public ::testing::Test {
 public:
  // The creation gives one reference and each successful QueryInterface adds another, so the
  // expert enters the test body with four. TearDown counts them down again; an interface added
  // here needs its own Release there and a shift of the expected counts.
  void SetUp() override {
    ASSERT_EQ(createSysApiExpert(&expert), S_OK);
    // The one untyped pointer is reused for the three queries. Each result must be cast to exactly
    // the interface whose IID was asked for, since a static_cast from void* adjusts nothing.
    void* out = nullptr;
    ASSERT_EQ(expert->QueryInterface(IID_IvqSysExpertCreateDelete, &out), S_OK);
    createDelete = static_cast<IvqSysExpertCreateDelete*>(out);
    ASSERT_EQ(expert->QueryInterface(IID_IvqSysExpertPlugPlay, &out), S_OK);
    plugPlay = static_cast<IvqSysExpertPlugPlay*>(out);
    ASSERT_EQ(expert->QueryInterface(IID_IvqSysExpertImportExport, &out), S_OK);
    importExport = static_cast<IvqSysExpertImportExport*>(out);
    ASSERT_EQ(expert->Initialize(), S_OK);
  }
  void TearDown() override {
    // googletest calls TearDown even after a fatal failure in SetUp, so a failed creation arrives
    // here with nothing to release.
    if (expert == nullptr) return;
    // The four pointers share one count, and Release returns what is left: 3, 2, 1, then 0 for the
    // expert itself. A request in the test body that kept or lost a reference to the expert shifts
    // these numbers, so the test fails here even when each returned code was right.
    EXPECT_EQ(importExport->Release(), 3u);
    EXPECT_EQ(plugPlay->Release(), 2u);
    EXPECT_EQ(createDelete->Release(), 1u);
    EXPECT_EQ(expert->Release(), 0u);
  }

  // Being a member, the session is set up before SetUp creates the expert and is destroyed only
  // after TearDown has released it. Its configPath names the file the tests compare and restore.
  zu::testing::HostSession session;
  IvqSysExpert2* expert = nullptr;
  IvqSysExpertCreateDelete* createDelete = nullptr;
  IvqSysExpertPlugPlay* plugPlay = nullptr;
  IvqSysExpertImportExport* importExport = nullptr;
};

// A bag of the kind the host hands over, filled by `fill`.
struct Bag {
  // Without `fill` the bag stays empty, which several rows use as a request in itself. The
  // reference that CreatePropertyBag returns belongs to this object, and the destructor gives it
  // back.
  explicit Bag(const std::function<void(IvqSysPropertyBag4*)>& fill = nullptr)
      : bag(zu::objmodel::CreatePropertyBag()) {
    if (fill) fill(bag);
  }
  ~Bag() { bag->Release(); }
  // A copy would hold the same pointer without a reference of its own, and the two destructors
  // would release it twice.
  Bag(const Bag&) = delete;
  Bag& operator=(const Bag&) = delete;
  // Lent to the calls under test. In the rows `return CreateNew(t, b.bag)` finishes the call
  // before `b` goes out of scope, so the bag outlives the request.
  IvqSysPropertyBag4* bag;
};

// Helpers start their out pointers at null and pass them here whatever the result code was. A
// request that failed without writing anything is then a no-op, and one that handed out an object
// along with a failure does not leak it.
void ReleaseIf(IUnknown* object) {
  if (object != nullptr) object->Release();
}

// The name of an instrument that the session's configuration already holds. The closing check of
// the table test reaches it through the alias "dmm" as well.
const std::wstring kName = L"GPIB0::5::INSTR";
const std::wstring kLong255(255, L'A');
const std::wstring kLong256(256, L'A');
const std::wstring kLong10000(10000, L'A');
// The real name has 15 characters and 241 more make 256. Because it begins with an existing name,
// a lookup that compared only a prefix would find the instrument and fail the case, which a row of
// plain letters could not show.
const std::wstring kNameOf256 = L"GPIB0::5::INSTR" + std::wstring(241, L'X');
// 0xD800 is the first of the UTF-16 surrogates, which stand for no character on their own. The
// texts here and below are built from a count and a cast value, since they are not valid
// characters to write in a literal.
const std::wstring kSurrogate(1, static_cast<wchar_t>(0xD800));
// One past U+10FFFF, the last code point. It needs a wchar_t of more than 16 bits: cut to 16 bits,
// 0x110000 would become 0 and the text would read as empty.
const std::wstring kBeyondUnicode(1, static_cast<wchar_t>(0x110000));
// Where wchar_t is signed this value is negative, where it is unsigned it is the largest possible.
// A range check that tests only the upper limit on a signed value would let it through.
const std::wstring kAllBits(1, static_cast<wchar_t>(-1));

// One row of the table. `call` gets the running fixture as an argument, so the lambdas capture
// nothing and the table can be built without an expert. The name is what a failure message shows.
struct Hostile {
  const char* name;
  std::function<HRESULT(HostileRequestTest&)> call;
  Expect expect;
  // Permits a change of the file but does not demand one. It is separate from `expect` because a
  // row may accept any code and still forbid touching the file, as the SetAlias rows with a null
  // out pointer do.
  bool mayChangeFile = false;
};

// Only the code is of interest, so an item that was found is released at once. The name travels as
// a C string and ends at its first NUL.
HRESULT GetItemNamed(HostileRequestTest& t, const std::wstring& name) {
  IvqSysPropertyBag4* item = nullptr;
  const HRESULT r = t.expert->GetItem(name.c_str(), &item);
  ReleaseIf(item);
  return r;
}

// Takes plain pointers, not std::wstring, so that a row can pass null for either text. Both out
// pointers are valid here, which leaves the name and the alias as the only things that can be
// wrong; the rows about null out pointers call SetAlias directly, with flags 1.
HRESULT SetAliasOf(HostileRequestTest& t, const wchar_t* name, const wchar_t* alias,
                   uint32_t flags = 0) {
  int32_t takenOver = 0;
  CzuBStr other;
  return t.expert->SetAlias(name, alias, flags, &takenOver, &other);
}

// The enumeration of tags is released whatever the code says, since a refused change may still
// come with the list of the tags at fault.
HRESULT ValidateChange(HostileRequestTest& t, const wchar_t* name, IvqSysPropertyBag* bag) {
  IvqSysEnumPropertyTag* tags = nullptr;
  CzuBStr text;
  const HRESULT r = t.expert->ValidateItemChange(name, bag, &tags, &text);
  ReleaseIf(tags);
  return r;
}

// The code is what the table judges; `result` is there only because a null in its place is a
// separate case with its own row.
HRESULT ApplyChange(HostileRequestTest& t, const wchar_t* name, IvqSysPropertyBag* bag) {
  int32_t result = 0;
  return t.expert->ApplyItemChange(name, bag, &result);
}

// `third` starts at 7 just to hold a definite value; nothing reads it after the call.
HRESULT ValidateNew(HostileRequestTest& t, IvqSysPropertyBag* bag) {
  IvqSysEnumPropertyTag* tags = nullptr;
  int32_t third = 7;
  const HRESULT r = t.createDelete->ValidateNewItemRequest(bag, &tags, &third);
  ReleaseIf(tags);
  return r;
}

// A successful creation hands out a reference to the new item, which has to go back here. The new
// entry stays in the configuration file, so the caller decides whether the change was allowed and,
// in the table test, undoes it.
HRESULT CreateNew(HostileRequestTest& t, IvqSysPropertyBag* bag) {
  IvqSysPropertyBag4* item = nullptr;
  int32_t status = 7;
  const HRESULT r = t.createDelete->CreateNewItem(bag, &status, &item);
  ReleaseIf(item);
  return r;
}

// Rows that use the default mode ask for a real removal. The row that only checks passes -1 and
// null out pointers, and therefore calls RemoveItem itself.
HRESULT Remove(HostileRequestTest& t, const wchar_t* name, int32_t mode = 0) {
  int32_t a = 7, b = 7;
  return t.createDelete->RemoveItem(name, mode, &a, &b);
}

// Name and bag are separate arguments, so rows can make either one null, or give a proper name
// with a bag whose own name tag has the wrong type.
HRESULT Import(HostileRequestTest& t, const wchar_t* name, IvqSysPropertyBag* bag) {
  int32_t result = 7, status = 7;
  return t.importExport->ImportItem(name, bag, &result, &status);
}

// Takes no name, unlike Import: what the item is called can come only from the bag.
HRESULT Prepare(HostileRequestTest& t, IvqSysPropertyBag* bag) {
  int32_t result = 7, needsChange = 7;
  return t.importExport->PrepareImport(bag, &result, 0, &needsChange);
}

// Requests to create a serial port on a device server, with one tag of a wrong type.
std::function<void(IvqSysPropertyBag4*)> SerialRequest(int wrong) {
  // `wrong` is captured by value because the function returned here runs after SerialRequest has
  // ended. Values 0 to 3 spoil the kind, the name, the server or the alias; -1 matches none of
  // them and gives the well-formed request.
  return [wrong](IvqSysPropertyBag4* b) {
    b->SetBool(kIsDevice, 1);
    // At most one tag is spoilt at a time, so a refusal can be traced to it. With `wrong` at 1,
    // for example, the kind is the number 5 and server and alias are texts, but the name is the
    // number 7.
    if (wrong == 0) b->SetString(kKind, L"5"); else b->SetULong(kKind, 5);
    if (wrong == 1) b->SetULong(kResourceName, 7); else b->SetString(kResourceName, L"ASRL7::INSTR");
    if (wrong == 2) b->SetBool(kPortName, 1); else b->SetString(kPortName, L"devsrv7");
    if (wrong == 3) b->SetDouble(kAlias, 1.5); else b->SetString(kAlias, L"port7");
  };
}

// Rows run from top to bottom against the same expert, and the loop restores only the file between
// them. A new row must therefore not count on what an earlier one changed. A row whose request may
// succeed as an edit has to set the last field to true, or the loop reports the changed file.
std::vector<Hostile> Table() {
  using T = HostileRequestTest;
  // Rows that start from SerialRequest(-1) and then set a tag again rely on the second value
  // replacing the first, which leaves that tag as the only fault in the request.
  std::vector<Hostile> cases = {
      // Null pointers, every position of every operation.
      {"GetItem null name", [](T& t) { IvqSysPropertyBag4* i = nullptr; HRESULT r = t.expert->GetItem(nullptr, &i); ReleaseIf(i); return r; }, Expect::kPointer},
      {"GetItem null out", [](T& t) { return t.expert->GetItem(kName.c_str(), nullptr); }, Expect::kPointer},
      {"EnumerateItems null sink", [](T& t) { return t.expert->EnumerateItems(nullptr); }, Expect::kPointer},
      {"EnumerateItemNames null out", [](T& t) { return t.expert->EnumerateItemNames(nullptr); }, Expect::kPointer},
      {"SetAlias null name", [](T& t) { return SetAliasOf(t, nullptr, L"x"); }, Expect::kPointer},
      {"SetAlias null alias", [](T& t) { return SetAliasOf(t, kName.c_str(), nullptr); }, Expect::kAnyCode, true},
      {"SetAlias null takenOver", [](T& t) { CzuBStr o; return t.expert->SetAlias(kName.c_str(), L"dmm", 1, nullptr, &o); }, Expect::kAnyCode},
      {"SetAlias null other", [](T& t) { int32_t k = 0; return t.expert->SetAlias(kName.c_str(), L"dmm", 1, &k, nullptr); }, Expect::kAnyCode},
      {"ValidateItemChange null name", [](T& t) { Bag b; return ValidateChange(t, nullptr, b.bag); }, Expect::kPointer},
      {"ValidateItemChange null bag", [](T& t) { return ValidateChange(t, kName.c_str(), nullptr); }, Expect::kPointer},
      {"ValidateItemChange null tags", [](T& t) { Bag b; CzuBStr s; return t.expert->ValidateItemChange(kName.c_str(), b.bag, nullptr, &s); }, Expect::kPointer},
      {"ValidateItemChange null text", [](T& t) { Bag b; IvqSysEnumPropertyTag* g = nullptr; HRESULT r = t.expert->ValidateItemChange(kName.c_str(), b.bag, &g, nullptr); ReleaseIf(g); return r; }, Expect::kAnyCode},
      {"ApplyItemChange null name", [](T& t) { Bag b; return ApplyChange(t, nullptr, b.bag); }, Expect::kPointer},
      {"ApplyItemChange null bag", [](T& t) { return ApplyChange(t, kName.c_str(), nullptr); }, Expect::kPointer},
      {"ApplyItemChange null result", [](T& t) { Bag b; return t.expert->ApplyItemChange(kName.c_str(), b.bag, nullptr); }, Expect::kPointer},
      {"ValidateNewItemRequest null bag", [](T& t) { return ValidateNew(t, nullptr); }, Expect::kPointer},
      {"ValidateNewItemRequest null tags", [](T& t) { Bag b(SerialRequest(-1)); int32_t x = 0; return t.createDelete->ValidateNewItemRequest(b.bag, nullptr, &x); }, Expect::kPointer},
      {"CreateNewItem null bag", [](T& t) { return CreateNew(t, nullptr); }, Expect::kPointer},
      {"CreateNewItem null item", [](T& t) { Bag b(SerialRequest(-1)); int32_t s = 0; return t.createDelete->CreateNewItem(b.bag, &s, nullptr); }, Expect::kPointer},
      {"RemoveItem null name", [](T& t) { return Remove(t, nullptr); }, Expect::kPointer},
      {"RemoveItem null outs, check only", [](T& t) { return t.createDelete->RemoveItem(kName.c_str(), -1, nullptr, nullptr); }, Expect::kAnyCode},
      {"SetChangeSink null", [](T& t) { return t.plugPlay->SetChangeSink(nullptr); }, Expect::kAnyCode},
      {"GetExportTags null out", [](T& t) { return t.importExport->GetExportTags(nullptr, nullptr); }, Expect::kPointer},
      {"PrepareImport null bag", [](T& t) { return Prepare(t, nullptr); }, Expect::kPointer},
      {"PrepareImport null result", [](T& t) { Bag b; int32_t n = 0; return t.importExport->PrepareImport(b.bag, nullptr, 0, &n); }, Expect::kPointer},
      {"ImportItem null name", [](T& t) { Bag b; return Import(t, nullptr, b.bag); }, Expect::kPointer},
      {"ImportItem null bag", [](T& t) { return Import(t, kName.c_str(), nullptr); }, Expect::kPointer},
      {"ImportItem null result", [](T& t) { Bag b; int32_t s = 0; return t.importExport->ImportItem(kName.c_str(), b.bag, nullptr, &s); }, Expect::kPointer},
      {"QueryInterface null out", [](T& t) { return t.expert->QueryInterface(IID_IvqSysExpert2, nullptr); }, Expect::kPointer},
      {"GetExpertId null", [](T& t) { return t.expert->GetExpertId(nullptr); }, Expect::kPointer},
      {"GetDisplayName null", [](T& t) { return t.expert->GetDisplayName(nullptr); }, Expect::kPointer},
      {"GetVersion null", [](T& t) { return t.expert->GetVersion(nullptr); }, Expect::kPointer},
      {"GetInternalName null", [](T& t) { return t.expert->GetInternalName(nullptr); }, Expect::kPointer},

      // Names and aliases of 0, 255, 256 and 10,000 characters.
      {"GetItem empty name", [](T& t) { return GetItemNamed(t, L""); }, Expect::kFailure},
      {"GetItem 255 characters", [](T& t) { return GetItemNamed(t, kLong255); }, Expect::kFailure},
      {"GetItem 256 characters", [](T& t) { return GetItemNamed(t, kNameOf256); }, Expect::kFailure},
      {"GetItem 10000 characters", [](T& t) { return GetItemNamed(t, kLong10000); }, Expect::kFailure},
      {"SetAlias empty alias", [](T& t) { return SetAliasOf(t, kName.c_str(), L""); }, Expect::kAnyCode, true},
      {"SetAlias alias of 255", [](T& t) { return SetAliasOf(t, kName.c_str(), kLong255.c_str()); }, Expect::kAnyCode, true},
      {"SetAlias alias of 256", [](T& t) { return SetAliasOf(t, kName.c_str(), kLong256.c_str()); }, Expect::kFailure},
      {"SetAlias alias of 10000", [](T& t) { return SetAliasOf(t, kName.c_str(), kLong10000.c_str()); }, Expect::kFailure},
      {"SetAlias name of 10000", [](T& t) { return SetAliasOf(t, kLong10000.c_str(), L"x"); }, Expect::kFailure},
      {"SetAlias name of 256", [](T& t) { return SetAliasOf(t, kNameOf256.c_str(), L"x"); }, Expect::kFailure},
      {"RemoveItem empty name", [](T& t) { return Remove(t, L""); }, Expect::kFailure},
      {"RemoveItem name of 10000", [](T& t) { return Remove(t, kLong10000.c_str()); }, Expect::kFailure},
      {"ImportItem name of 10000", [](T& t) { Bag b; return Import(t, kLong10000.c_str(), b.bag); }, Expect::kAnyCode},
      {"ApplyItemChange name of 10000", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetString(kAlias, L"z"); }); return ApplyChange(t, kLong10000.c_str(), b.bag); }, Expect::kFailure},

      // Control characters.
      {"GetItem name with newline", [](T& t) { return GetItemNamed(t, kName + L"\n"); }, Expect::kFailure},
      {"GetItem name with NUL-like control", [](T& t) { return GetItemNamed(t, L"GPIB0::\x01::INSTR"); }, Expect::kFailure},
      {"SetAlias alias with newline", [](T& t) { return SetAliasOf(t, kName.c_str(), L"a\nb"); }, Expect::kAnyCode, true},
      {"SetAlias alias with tab and escape", [](T& t) { return SetAliasOf(t, kName.c_str(), L"a\t\x1b[0m"); }, Expect::kAnyCode, true},
      {"SetAlias alias with DEL and bell", [](T& t) { return SetAliasOf(t, kName.c_str(), L"\x7f\a"); }, Expect::kAnyCode, true},
      {"SetAlias alias with bracket and equals", [](T& t) { return SetAliasOf(t, kName.c_str(), L"[x]=y;z"); }, Expect::kAnyCode, true},
      {"SetAlias alias with quote", [](T& t) { return SetAliasOf(t, kName.c_str(), L"it's"); }, Expect::kFailure},
      {"RemoveItem name with carriage return", [](T& t) { return Remove(t, L"TCPIP0::192.168.10.20::inst0::INSTR\r"); }, Expect::kFailure},

      // Wide texts that are not Unicode.
      {"GetItem lone surrogate", [](T& t) { return GetItemNamed(t, kSurrogate); }, Expect::kFailure},
      {"GetItem beyond U+10FFFF", [](T& t) { return GetItemNamed(t, L"GPIB0::5::INSTR" + kBeyondUnicode); }, Expect::kFailure},
      {"SetAlias alias lone surrogate", [](T& t) { return SetAliasOf(t, kName.c_str(), (L"a" + kSurrogate).c_str()); }, Expect::kFailure},
      {"SetAlias alias beyond U+10FFFF", [](T& t) { return SetAliasOf(t, kName.c_str(), kBeyondUnicode.c_str()); }, Expect::kFailure},
      {"SetAlias alias of all bits", [](T& t) { return SetAliasOf(t, kName.c_str(), kAllBits.c_str()); }, Expect::kFailure},
      {"SetAlias name with surrogate", [](T& t) { return SetAliasOf(t, (kName + kSurrogate).c_str(), L"x"); }, Expect::kFailure},
      {"RemoveItem name beyond U+10FFFF", [](T& t) { return Remove(t, kBeyondUnicode.c_str()); }, Expect::kFailure},
      {"CreateNewItem alias lone surrogate", [](T& t) { Bag b(SerialRequest(-1)); b.bag->SetString(kAlias, kSurrogate.c_str()); return CreateNew(t, b.bag); }, Expect::kFailure},

      // Bags with tags of the wrong types.
      {"CreateNewItem kind as text", [](T& t) { Bag b(SerialRequest(0)); return CreateNew(t, b.bag); }, Expect::kFailure},
      {"CreateNewItem name as number", [](T& t) { Bag b(SerialRequest(1)); return CreateNew(t, b.bag); }, Expect::kFailure},
      {"CreateNewItem server as Boolean", [](T& t) { Bag b(SerialRequest(2)); return CreateNew(t, b.bag); }, Expect::kFailure},
      // An alias of the wrong type is read as no alias: the port is created without one.
      {"CreateNewItem alias as double", [](T& t) { Bag b(SerialRequest(3)); return CreateNew(t, b.bag); }, Expect::kAnyCode, true},
      {"ValidateNewItemRequest kind as text", [](T& t) { Bag b(SerialRequest(0)); return ValidateNew(t, b.bag); }, Expect::kFailure},
      {"ValidateNewItemRequest empty bag", [](T& t) { Bag b; return ValidateNew(t, b.bag); }, Expect::kFailure},
      {"CreateNewItem empty bag", [](T& t) { Bag b; return CreateNew(t, b.bag); }, Expect::kFailure},
      {"CreateNewItem kind out of range", [](T& t) { Bag b(SerialRequest(-1)); b.bag->SetULong(kKind, 0xFFFFFFFFu); return CreateNew(t, b.bag); }, Expect::kFailure},
      {"ApplyItemChange alias as number", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetULong(kAlias, 3); }); return ApplyChange(t, kName.c_str(), b.bag); }, Expect::kFailure},
      {"ApplyItemChange baud rate as text", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetString(kBaud, L"fast"); }); return ApplyChange(t, L"ASRL4::INSTR", b.bag); }, Expect::kFailure},
      {"ValidateItemChange alias as GUID", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetGuid(kAlias, IID_IUnknown); }); return ValidateChange(t, kName.c_str(), b.bag); }, Expect::kFailure},
      {"ImportItem name as Boolean", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetBool(kResourceName, 1); x->SetLong(kAlias, -1); }); return Import(t, kName.c_str(), b.bag); }, Expect::kAnyCode},
      {"PrepareImport name as number", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetLong(kResourceName, -5); }); return Prepare(t, b.bag); }, Expect::kAnyCode},
      {"CreateNewItem TCPIP host as number", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetBool(kIsDevice, 1); x->SetULong(kKind, 6); x->SetULong(kHostName, 10); }); return CreateNew(t, b.bag); }, Expect::kFailure},

      // Items of other experts.
      {"GetItem of a DAQ device", [](T& t) { return GetItemNamed(t, L"Dev1"); }, Expect::kFailure},
      {"GetItem of a network share", [](T& t) { return GetItemNamed(t, L"\\\\server\\share"); }, Expect::kFailure},
      // Any name that passes the resource-name text rule may get an alias-only entry, even
      // one that is no VISA resource: the file changes, and still reads.
      {"SetAlias of a DAQ device", [](T& t) { return SetAliasOf(t, L"Dev1", L"daq"); }, Expect::kAnyCode, true},
      {"SetAlias of a chassis module", [](T& t) { return SetAliasOf(t, L"cDAQ1Mod1", L"mod"); }, Expect::kAnyCode, true},
      {"SetAlias of a name outside the text rule", [](T& t) { return SetAliasOf(t, L"Dev 1/ai0", L"ai"); }, Expect::kFailure},
      {"RemoveItem of a DAQ device", [](T& t) { return Remove(t, L"Dev1"); }, Expect::kFailure},
      {"RemoveItem of a VISA instrument found by the library", [](T& t) { return Remove(t, L"USB0::0x1AB1::0x0588::DS1ZA1234::INSTR"); }, Expect::kFailure},
      {"ApplyItemChange of a DAQ device", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetString(kAlias, L"d"); }); return ApplyChange(t, L"Dev1", b.bag); }, Expect::kFailure},
      {"ValidateItemChange of a DAQ device", [](T& t) { Bag b; return ValidateChange(t, L"Dev1", b.bag); }, Expect::kFailure},
      {"ImportItem of a DAQ device", [](T& t) { Bag b([](IvqSysPropertyBag4* x) { x->SetString(kResourceName, L"Dev1"); }); return Import(t, L"Dev1", b.bag); }, Expect::kAnyCode},
  };
  return cases;
}

// The buffer has room to spare: "0x", eight digits and the terminator take 11 of the 16
// characters. The cast is needed because %X expects an unsigned value while failure codes are
// negative as HRESULT.
std::string Hex(HRESULT r) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(r));
  return buffer;
}

// Sends all rows to a single expert, so damage that one request leaves behind can surface in a
// later row or in the closing lookup. Each row passes two independent judgements: the code it
// returned, and what happened to the file.
TEST_F(HostileRequestTest, EveryRequestReturnsACodeAndChangesTheFileOnlyForAValidEdit) {
  const std::vector<Hostile> cases = Table();
  // A lower bound, not the exact number of rows: it stops the test from passing with a table that
  // has been emptied or cut down by mistake.
  ASSERT_GE(cases.size(), 50u);
  // Read once, before the first request. These bytes serve both as the measure for each comparison
  // and as the source for each restoration.
  const std::string original = ReadFile(session.configPath);
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const HRESULT r = c.call(*this);
    switch (c.expect) {
      case Expect::kPointer:
        EXPECT_EQ(r, E_POINTER) << Hex(r);
        break;
      case Expect::kFailure:
        EXPECT_TRUE(FAILED(r)) << Hex(r);
        break;
      // No demand on the code itself, but the comparison of the file below still applies,
      // including the rule that a change must come with success.
      case Expect::kAnyCode:
        break;
    }
    // Read after each request, the refused ones included, because a refusal that has already
    // written something is one of the faults looked for. The comparison is by content, so a
    // rewrite with identical bytes counts as no change.
    const std::string now = ReadFile(session.configPath);
    if (now != original) {
      // The row has to allow the change, and the request must also have reported success: an edit
      // that reaches the file and then returns a failure code is caught by the second check even
      // where the first passes.
      EXPECT_TRUE(c.mayChangeFile) << "changed the file " << Hex(r);
      EXPECT_TRUE(SUCCEEDED(r)) << "the file changed on a failure " << Hex(r);
      // A valid edit: the file still reads, as a second expert sees it, and the next case
      // starts from the original again.
      IvqSysExpert2* second = nullptr;
      // A new expert has to take its view from the file, while the first one could answer from
      // what it holds in memory and hide a file that no longer reads.
      ASSERT_EQ(createSysApiExpert(&second), S_OK);
      EXPECT_EQ(second->Initialize(), S_OK);
      IvqSysPropertyBag4* item = nullptr;
      // The instrument has to be found whichever row made the edit, so an alias change or a new
      // port that damaged its neighbours' entries shows here.
      EXPECT_EQ(second->GetItem(kName.c_str(), &item), S_OK);
      ReleaseIf(item);
      // Zero means that this expert has no reference outstanding, so none of them piles up over
      // the rows that change the file.
      EXPECT_EQ(second->Release(), 0u);
      // The original goes to a second file in the same directory and is then renamed over the
      // configuration. The first expert is still alive and must not come upon a half-written file,
      // and a rename works only within one file system.
      const std::string temporary = session.configPath + ".new";
      // Binary mode keeps the bytes as they were read; a translated line end would make the next
      // comparison see a change that no request made.
      FILE* f = std::fopen(temporary.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(original.data(), 1, original.size(), f);
      // Closing flushes the buffered bytes, so it has to come before the rename puts the file in
      // place.
      std::fclose(f);
      // Fatal on failure: with the edited file left in place, each later row would be blamed for a
      // change it did not make.
      ASSERT_EQ(std::rename(temporary.c_str(), session.configPath.c_str()), 0);
    }
  }
  // Still answering, with the configuration it started from.
  IvqSysPropertyBag4* item = nullptr;
  // Looks the instrument up by its alias, although earlier rows gave that same instrument other
  // aliases. It succeeds only if the expert follows the restored file and does not cling to one of
  // those edits.
  ASSERT_EQ(expert->GetItem(L"dmm", &item), S_OK);
  CzuBStr name;
  EXPECT_EQ(item->GetString(kResourceName, &name), S_OK);
  // The lookup went by alias, so comparing the resource name proves that "dmm" still leads to the
  // same instrument and not merely to some item.
  EXPECT_EQ(std::wstring(name.get()), kName);
  // Needed before TearDown, like the release of each item the helpers receive, so that nothing
  // handed out by the expert outlives the test body.
  item->Release();
}

// A host name of another type is not read as a host name: the request falls back to the IP
// address, as when the host name is missing, and fails when that is missing too.
TEST_F(HostileRequestTest, ATcpipHostNameOfAnotherTypeIsPassedOverForTheAddress) {
  // Kept for the first request only, which must leave the file exactly as it was.
  const std::string original = ReadFile(session.configPath);
  {
    // The inner scope releases this bag before the second request is built, so the two share no
    // tags.
    Bag request([](IvqSysPropertyBag4* b) {
      b->SetBool(kIsDevice, 1);
      b->SetULong(kKind, 6);
      // A number that would read as a plausible text. If it were converted instead of passed over,
      // the host name would become "10" and the request would go through.
      b->SetULong(kHostName, 10);
    });
    // The exact code matters here, unlike in the table: it shows that the request failed for want
    // of a property, and not because a tag of the wrong type was refused outright.
    EXPECT_EQ(CreateNew(*this, request.bag), VQ_E_PROPERTY_NOT_FOUND);
    EXPECT_EQ(ReadFile(session.configPath), original);
  }
  // Repeats the unusable host name and adds an IP address and a device name. The address is what
  // turns the failure above into a success.
  Bag request([](IvqSysPropertyBag4* b) {
    b->SetBool(kIsDevice, 1);
    b->SetULong(kKind, 6);
    b->SetULong(kHostName, 10);
    b->SetString(kIpAddress, L"10.0.0.77");
    b->SetString(kDeviceName, L"inst0");
  });
  EXPECT_EQ(CreateNew(*this, request.bag), S_OK);
  const std::string now = ReadFile(session.configPath);
  // The new entry's name is put together from the address and device name tags of the request, so
  // finding it shows which of the two host tags was used.
  EXPECT_NE(now.find("TCPIP0::10.0.0.77::inst0::INSTR"), std::string::npos) << now;
  // The colons after the 10 are essential: the expected name also begins with "TCPIP0::10", but
  // goes on with a dot, so only a name made from the number 10 can match this search.
  EXPECT_EQ(now.find("TCPIP0::10::"), std::string::npos) << now;
}

}  // namespace
