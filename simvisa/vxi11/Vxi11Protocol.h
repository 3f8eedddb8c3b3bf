// Numbers of the VXI-11 core channel (VXI-11 1.0, the TCP/IP instrument protocol) and of the
// portmapper it is found through (RFC 1833, version 2). Plain constants.
#pragma once
#include <cstdint>

namespace simvisa::vxi11 {

// Portmapper, program 100000 version 2, always on port 111.
constexpr uint32_t kPortmapperProgram = 100000;
constexpr uint32_t kPortmapperVersion = 2;
constexpr uint16_t kPortmapperPort = 111;
constexpr uint32_t kPortmapperProcNull = 0;
constexpr uint32_t kPortmapperProcGetPort = 3;
constexpr uint32_t kIpProtoTcp = 6;
constexpr uint32_t kIpProtoUdp = 17;

// The core channel.
constexpr uint32_t kCoreProgram = 0x0607AF;
constexpr uint32_t kCoreVersion = 1;
constexpr uint32_t kProcCreateLink = 10;
constexpr uint32_t kProcDeviceWrite = 11;
constexpr uint32_t kProcDeviceRead = 12;
constexpr uint32_t kProcDeviceReadStb = 13;
constexpr uint32_t kProcDeviceClear = 15;
constexpr uint32_t kProcDeviceLock = 18;
constexpr uint32_t kProcDeviceUnlock = 19;
constexpr uint32_t kProcDestroyLink = 23;

// Device_Flags.
constexpr uint32_t kFlagWaitLock = 0x01;
constexpr uint32_t kFlagEnd = 0x08;
constexpr uint32_t kFlagTermCharSet = 0x80;

// Reasons a device_read ended (bits, any combination).
constexpr uint32_t kReasonRequestCount = 0x01;
constexpr uint32_t kReasonTermChar = 0x02;
constexpr uint32_t kReasonEnd = 0x04;

// Device_ErrorCode values.
constexpr int32_t kDeviceNoError = 0;
constexpr int32_t kDeviceSyntaxError = 1;
constexpr int32_t kDeviceNotAccessible = 3;
constexpr int32_t kDeviceInvalidLink = 4;
constexpr int32_t kDeviceParameterError = 5;
constexpr int32_t kDeviceChannelNotEstablished = 6;
constexpr int32_t kDeviceOperationNotSupported = 8;
constexpr int32_t kDeviceOutOfResources = 9;
constexpr int32_t kDeviceLockedByAnotherLink = 11;
constexpr int32_t kDeviceNoLockHeld = 12;
constexpr int32_t kDeviceIoTimeout = 15;
constexpr int32_t kDeviceIoError = 17;
constexpr int32_t kDeviceInvalidAddress = 21;
constexpr int32_t kDeviceAbort = 23;
constexpr int32_t kDeviceChannelAlreadyEstablished = 29;

}  // namespace simvisa::vxi11
