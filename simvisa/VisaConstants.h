// Status codes, attribute identifiers and value encodings of the VISA standard that the
// library uses. Plain constants; safe from any thread.
#pragma once
#include <cstdint>

#include "simvisa/SimVisaExports.h"

namespace simvisa {

// Codes are written as unsigned bit patterns because the error codes have the top bit set and do
// not fit a signed 32-bit value. ViStatus is signed in VISA, so the cast makes them negative:
// 0xBFFF0015 becomes -1073807339.
constexpr ViStatus Status(uint32_t code) { return static_cast<ViStatus>(code); }

constexpr ViStatus kSuccess = 0;
constexpr ViStatus VI_SUCCESS = kSuccess;  // the standard's name, as MessageBackend.h uses it
// Completion codes and warnings are positive, so a comparison with kSuccess alone does not tell
// failure from success; the sign does.
constexpr ViStatus kSuccessEventDisabled = Status(0x3FFF0003u);
constexpr ViStatus kSuccessQueueEmpty = Status(0x3FFF0004u);
// A read that ends at the term char reports this instead of kSuccess. TcpSocketBackend::ReadStb
// relies on it to know that it has a whole line, and turns kSuccessMaxCount into kErrorIo.
constexpr ViStatus kSuccessTermChar = Status(0x3FFF0005u);
constexpr ViStatus kSuccessMaxCount = Status(0x3FFF0006u);
constexpr ViStatus kWarnNullObject = Status(0x3FFF0082u);
constexpr ViStatus kWarnUnknownStatus = Status(0x3FFF0085u);
constexpr ViStatus kErrorSystemError = Status(0xBFFF0000u);
constexpr ViStatus kErrorInvObject = Status(0xBFFF000Eu);  // also VI_ERROR_INV_SESSION
constexpr ViStatus kErrorInvExpr = Status(0xBFFF0010u);
// Also what the ConnectTcp tests expect for a refused port and for a remote address while the
// network scope is loopback, not just for an unknown name.
constexpr ViStatus kErrorRsrcNotFound = Status(0xBFFF0011u);
constexpr ViStatus kErrorInvRsrcName = Status(0xBFFF0012u);
constexpr ViStatus kErrorInvAccMode = Status(0xBFFF0013u);
constexpr ViStatus kErrorTimeout = Status(0xBFFF0015u);
constexpr ViStatus kErrorNsupAttr = Status(0xBFFF001Du);
// The attribute is known but the value is not accepted, whereas kErrorNsupAttr rejects the
// attribute itself. TcpSocketBackend::Set gives this one for an unknown protocol value.
constexpr ViStatus kErrorNsupAttrState = Status(0xBFFF001Eu);
constexpr ViStatus kErrorAttrReadonly = Status(0xBFFF001Fu);
constexpr ViStatus kErrorInvSetup = Status(0xBFFF003Au);
constexpr ViStatus kErrorAlloc = Status(0xBFFF003Cu);
constexpr ViStatus kErrorInvMask = Status(0xBFFF003Du);
constexpr ViStatus kErrorIo = Status(0xBFFF003Eu);
// Numeric order breaks here, from 0x3E back to 0x26, so search the whole list before adding a
// code.
constexpr ViStatus kErrorInvEvent = Status(0xBFFF0026u);
constexpr ViStatus kErrorInvMech = Status(0xBFFF0027u);
constexpr ViStatus kErrorNotEnabled = Status(0xBFFF002Fu);
constexpr ViStatus kErrorAbort = Status(0xBFFF0030u);
constexpr ViStatus kErrorNsupOper = Status(0xBFFF0067u);
constexpr ViStatus kErrorUserBuf = Status(0xBFFF0071u);
constexpr ViStatus kErrorRsrcBusy = Status(0xBFFF0072u);
constexpr ViStatus kErrorIntfNumNotConfigured = Status(0xBFFF00A5u);
constexpr ViStatus kErrorConnLost = Status(0xBFFF00A6u);

// Serial END modes (VI_ASRL_END_*) of VI_ATTR_ASRL_END_IN and VI_ATTR_ASRL_END_OUT.
constexpr uint16_t kAsrlEndNone = 0, kAsrlEndLastBit = 1, kAsrlEndTermChar = 2,
                   kAsrlEndBreak = 3;

// Buffer masks of viFlush.
constexpr uint16_t kReadBuf = 0x01, kWriteBuf = 0x02, kReadBufDiscard = 0x04,
                   kWriteBufDiscard = 0x08, kIoInBuf = 0x10, kIoOutBuf = 0x20,
                   kIoInBufDiscard = 0x40, kIoOutBufDiscard = 0x80;
// The masks are single bits and combine with bitwise or: kReadBuf | kWriteBuf is 0x03. A further
// mask bit would have to be added here as well.
constexpr uint16_t kFlushMaskBits = 0xFF;  // every bit above

// Interface types (VI_INTF_*).
constexpr uint16_t kIntfGpib = 1;
constexpr uint16_t kIntfVxi = 2;
constexpr uint16_t kIntfGpibVxi = 3;
constexpr uint16_t kIntfAsrl = 4;
constexpr uint16_t kIntfPxi = 5;
constexpr uint16_t kIntfTcpip = 6;
constexpr uint16_t kIntfUsb = 7;

// VI_TMO_INFINITE: no time limit (VI_TMO_IMMEDIATE is 0).
constexpr uint32_t kTimeoutInfinite = 0xFFFFFFFFu;

// Access modes of viOpen.
constexpr ViAccessMode kExclusiveLock = 1;
constexpr ViAccessMode kSharedLock = 2;
// Has a bit of its own, so it can be joined with a lock mode: kExclusiveLock | kLoadConfig is 5.
constexpr ViAccessMode kLoadConfig = 4;

// Serial encodings (VI_ASRL_*).
constexpr uint16_t kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3,
                   kParitySpace = 4;
// Ten times the number of stop bits, which gives one and a half a whole number, 15. The
// configuration file uses the same encoding, so StopBits0=20 means two.
constexpr uint16_t kStopOne = 10, kStopOneHalf = 15, kStopTwo = 20;
// Each mode has its own bit, which is why the values go from 2 to 4.
constexpr uint16_t kFlowNone = 0, kFlowXonXoff = 1, kFlowRtsCts = 2, kFlowDtrDsr = 4;

// Attribute identifiers (VI_ATTR_*).
constexpr ViAttr kAttrRsrcClass = 0xBFFF0001u;
// Identifiers starting with 0xBFFF name string attributes and those with 0x3FFF the other types.
// kAttrAliasText below is a string with a 0x3FFF identifier, so the type must not be derived from
// the prefix alone.
constexpr ViAttr kAttrRsrcName = 0xBFFF0002u;
// Attributes and status codes are separate number spaces that overlap: this has the same bits as
// kSuccessEventDisabled.
constexpr ViAttr kAttrRsrcImplVersion = 0x3FFF0003u;
constexpr ViAttr kAttrRsrcLockState = 0x3FFF0004u;
constexpr ViAttr kAttrUserData32 = 0x3FFF0007u;
// VI_ATTR_USER_DATA in a client stands for this identifier in a 64-bit build and for the 32-bit
// one otherwise.
constexpr ViAttr kAttrUserData64 = 0x3FFF000Au;
constexpr ViAttr kAttrSendEndEn = 0x3FFF0016u;
constexpr ViAttr kAttrTermChar = 0x3FFF0018u;
constexpr ViAttr kAttrTmoValue = 0x3FFF001Au;
constexpr ViAttr kAttrSuppressEndEn = 0x3FFF0036u;
constexpr ViAttr kAttrTermCharEn = 0x3FFF0038u;
constexpr ViAttr kAttrAsrlEndIn = 0x3FFF00B3u;
constexpr ViAttr kAttrAsrlEndOut = 0x3FFF00B4u;
constexpr ViAttr kAttrAsrlBaud = 0x3FFF0021u;
constexpr ViAttr kAttrAsrlDataBits = 0x3FFF0022u;
constexpr ViAttr kAttrAsrlParity = 0x3FFF0023u;
constexpr ViAttr kAttrAsrlStopBits = 0x3FFF0024u;
constexpr ViAttr kAttrAsrlFlowCntrl = 0x3FFF0025u;
constexpr ViAttr kAttrMainframeLa = 0x3FFF0070u;
constexpr ViAttr kAttrManfName = 0xBFFF0072u;
constexpr ViAttr kAttrModelName = 0xBFFF0077u;
constexpr ViAttr kAttrRmSession = 0x3FFF00C4u;
constexpr ViAttr kAttrVxiLa = 0x3FFF00D5u;
constexpr ViAttr kAttrManfId = 0x3FFF00D9u;
constexpr ViAttr kAttrModelCode = 0x3FFF00DFu;
constexpr ViAttr kAttrSlot = 0x3FFF00E8u;
constexpr ViAttr kAttrIntfInstName = 0xBFFF00E9u;
constexpr ViAttr kAttrRsrcSpecVersion = 0x3FFF0170u;
constexpr ViAttr kAttrIntfType = 0x3FFF0171u;
constexpr ViAttr kAttrGpibPrimaryAddr = 0x3FFF0172u;
constexpr ViAttr kAttrGpibSecondaryAddr = 0x3FFF0173u;
constexpr ViAttr kAttrRsrcManfName = 0xBFFF0174u;
constexpr ViAttr kAttrRsrcManfId = 0x3FFF0175u;
constexpr ViAttr kAttrIntfNum = 0x3FFF0176u;
constexpr ViAttr kAttrTcpipAddr = 0xBFFF0195u;
constexpr ViAttr kAttrTcpipHostname = 0xBFFF0196u;
constexpr ViAttr kAttrTcpipPort = 0x3FFF0197u;
constexpr ViAttr kAttrTcpipDeviceName = 0xBFFF0199u;
constexpr ViAttr kAttrTcpipNodelay = 0x3FFF019Au;
constexpr ViAttr kAttrTcpipKeepalive = 0x3FFF019Bu;
constexpr ViAttr kAttr4882Compliant = 0x3FFF019Fu;
constexpr ViAttr kAttrUsbSerialNum = 0xBFFF01A0u;
constexpr ViAttr kAttrUsbIntfcNum = 0x3FFF01A1u;
constexpr ViAttr kAttrUsbProtocol = 0x3FFF01A7u;
constexpr ViAttr kAttrPxiDevNum = 0x3FFF0201u;
constexpr ViAttr kAttrPxiFuncNum = 0x3FFF0202u;
constexpr ViAttr kAttrPxiBusNum = 0x3FFF0205u;
constexpr ViAttr kAttrPxiChassis = 0x3FFF0206u;
constexpr ViAttr kAttrPxiIsExpress = 0x3FFF0240u;
constexpr ViAttr kAttrPxiSlotLwidth = 0x3FFF0241u;
constexpr ViAttr kAttrPxiMaxLwidth = 0x3FFF0242u;
constexpr ViAttr kAttrPxiActualLwidth = 0x3FFF0243u;

// Attributes outside the standard that callers of this library read or keep.
constexpr ViAttr kAttrAliasText = 0x3FFF018Eu;       // string: the configured alias, "" if none
constexpr ViAttr kAttrRmFlags = 0x3FFF0190u;         // 16 bits on a resource-manager session
constexpr ViAttr kAttrPxiVendorFlag = 0x3FFF0200u;   // Boolean on PXI instruments

// The top 12 bits hold the major number, the next 12 the minor and the low 8 the sub-minor: 0x005,
// 0x008 and 0x00.
constexpr uint32_t kSpecVersion = 0x00500800u;  // VISA 5.8
constexpr uint32_t kImplVersion = 0x00010000u;
constexpr uint16_t kRsrcManfId = 0x3FFE;  // in the range VISA reserves for implementers
constexpr char kRsrcManfName[] = "zu-visa simvisa";

// The size includes the terminating NUL, which leaves room for 255 characters.
constexpr size_t kBufferLength = 256;  // VI_FIND_BUFLEN: every text buffer of the API

}  // namespace simvisa
