// The SMBIOS layouts the library reads, each named once: the entry points,
// the structure types with the offsets of the fields taken from them, the
// values those fields are compared with, and the codes the inventory entries
// carry. Offsets count from a structure's type byte; multi-byte fields are
// little-endian, and a string field holds a string number (0: none).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav::smbios {

// The 2.x entry point ("_SM_") and the 3.x one ("_SM3_") the kernel exports.
namespace entry_point {
inline constexpr char kAnchor[] = "_SM_";
inline constexpr size_t kLength = 0x05;  // bytes covered by the checksum
inline constexpr size_t kMajorVersion = 0x06;
inline constexpr size_t kMinorVersion = 0x07;
inline constexpr size_t kTableLength = 0x16;   // 16-bit
inline constexpr size_t kTableAddress = 0x18;  // 32-bit
inline constexpr size_t kFieldsEnd = 0x1C;     // past the table address
// Version 2.1 or later: major * 256 + minor above this.
inline constexpr unsigned kOldestVersion = 2 * 256 + 0;

inline constexpr char kAnchor3[] = "_SM3_";
inline constexpr size_t kMaximumTableSize3 = 0x0C;  // 32-bit
inline constexpr size_t kTableAddress3 = 0x10;      // 64-bit
inline constexpr size_t kFieldsEnd3 = 0x18;
}  // namespace entry_point

// The header every structure starts with.
namespace header {
inline constexpr size_t kType = 0x00;
inline constexpr size_t kLength = 0x01;  // of the formatted area, header included
inline constexpr size_t kHandle = 0x02;  // 16-bit
inline constexpr size_t kSize = 4;
}  // namespace header

inline constexpr uint16_t kNoHandle = 0xFFFF;
// An OEM byte that names no slot, socket or processor.
inline constexpr uint8_t kNoNumber = 0xFF;

namespace system_info {  // type 1
inline constexpr uint8_t kType = 1;
inline constexpr size_t kSerialNumber = 0x07;  // string
inline constexpr size_t kUuid = 0x08;          // 16 bytes
inline constexpr size_t kUuidLength = 16;
}  // namespace system_info

namespace baseboard {  // type 2
inline constexpr uint8_t kType = 2;
inline constexpr size_t kProduct = 0x05;   // string
inline constexpr size_t kAssetTag = 0x08;  // string
}  // namespace baseboard

namespace chassis {  // type 3
inline constexpr uint8_t kType = 3;
inline constexpr size_t kSerialNumber = 0x07;  // string
inline constexpr size_t kAssetTag = 0x08;      // string
}  // namespace chassis

namespace processor {  // type 4
inline constexpr uint8_t kType = 4;
inline constexpr size_t kSocketDesignation = 0x04;  // string
inline constexpr size_t kProcessorType = 0x05;
inline constexpr size_t kFamily = 0x06;
inline constexpr size_t kManufacturer = 0x07;  // string
inline constexpr size_t kProcessorId = 0x08;
inline constexpr size_t kVersion = 0x10;  // string
inline constexpr size_t kExternalClock = 0x12;
inline constexpr size_t kMaxSpeed = 0x14;
inline constexpr size_t kCurrentSpeed = 0x16;
inline constexpr size_t kStatus = 0x18;
inline constexpr size_t kCacheHandles[] = {0x1A, 0x1C, 0x1E};  // L1, L2, L3
inline constexpr size_t kCoreCount = 0x23;
inline constexpr size_t kThreadCount = 0x25;
// Structures of this length or shorter carry no core and thread counts.
inline constexpr uint8_t kLengthWithoutCounts = 0x20;

inline constexpr uint8_t kCentralProcessor = 3;  // processor type
inline constexpr uint8_t kSocketPopulated = 0x40;
inline constexpr uint8_t kSteppingMask = 0x0F;  // of the processor ID's first byte
inline constexpr uint8_t kStatusMask = 0x07;    // the CPU status in the status byte
inline constexpr uint8_t kStatusUnknown = 0, kStatusEnabled = 1, kStatusDisabledByUser = 2,
                         kStatusDisabledByFirmware = 3, kStatusIdle = 4;
}  // namespace processor

namespace cache {  // type 7
inline constexpr uint8_t kType = 7;
inline constexpr size_t kConfiguration = 0x05;    // bits 0-2: level - 1
inline constexpr size_t kOperationalMode = 0x06;  // its bits 8-9 as a byte's bits 0-1
inline constexpr size_t kInstalledSize = 0x09;
inline constexpr size_t kSpeed = 0x0F;
inline constexpr uint8_t kLevelMask = 0x07;
inline constexpr uint8_t kModeMask = 0x03;
inline constexpr uint8_t kWriteThrough = 0, kWriteBack = 1;
inline constexpr uint16_t kSizeMask = 0x7FFF;
inline constexpr uint16_t kSizeIn64K = 0x8000;  // granularity: 64 KB units
inline constexpr unsigned kGranuleKb = 64;
}  // namespace cache

namespace port_connector {  // type 8
inline constexpr uint8_t kType = 8;
inline constexpr size_t kPortType = 0x08;
inline constexpr uint8_t kUsb = 0x10;
}  // namespace port_connector

namespace system_slot {  // type 9
inline constexpr uint8_t kType = 9;
inline constexpr size_t kSlotType = 0x05;
inline constexpr size_t kSlotId = 0x09;  // its low byte
inline constexpr uint8_t kIsa = 0x03, kPci = 0x06, kPci66 = 0x0E, kPciX = 0x12;
// PCI Express and every later slot type.
inline constexpr uint8_t kFirstPciExpress = 0xA5;
}  // namespace system_slot

namespace oem_strings {  // type 11
inline constexpr uint8_t kType = 11;
inline constexpr size_t kCount = 0x04;
}  // namespace oem_strings

namespace memory_array {  // type 16
inline constexpr uint8_t kType = 16;
inline constexpr size_t kUse = 0x05;
inline constexpr size_t kErrorCorrection = 0x06;
inline constexpr uint8_t kSystemMemory = 3;  // use
// Error correction values above it correct or detect errors.
inline constexpr uint8_t kNoCorrection = 3;
}  // namespace memory_array

namespace memory_device {  // type 17
inline constexpr uint8_t kType = 17;
inline constexpr size_t kArrayHandle = 0x04;
inline constexpr size_t kSize = 0x0C;
inline constexpr size_t kFormFactor = 0x0E;
inline constexpr size_t kDeviceLocator = 0x10;  // string
inline constexpr size_t kMemoryType = 0x12;
inline constexpr size_t kTypeDetail = 0x13;
inline constexpr size_t kSpeed = 0x15;
inline constexpr size_t kPartNumber = 0x1A;    // string
inline constexpr size_t kAttributes = 0x1B;    // bits 0-3: ranks
inline constexpr size_t kExtendedSize = 0x1C;  // 32-bit, MB
inline constexpr size_t kConfiguredSpeed = 0x20;
inline constexpr uint8_t kRankMask = 0x0F;
// The size word: bit 15 gives KB instead of MB; 0x7FFF defers to the extended size.
inline constexpr uint16_t kSizeInKb = 0x8000;
inline constexpr uint16_t kSizeMask = 0x7FFF;
inline constexpr uint16_t kSizeExtended = 0x7FFF;
inline constexpr uint8_t kFormDimm = 0x09, kFormFbDimm = 0x0F;
inline constexpr uint8_t kTypeDdr = 0x12, kTypeDdr2 = 0x13, kTypeDdr2FbDimm = 0x14, kTypeDdr3 = 0x18, kTypeFbd2 = 0x19,
                         kTypeDdr4 = 0x1A;
inline constexpr uint16_t kDetailNonVolatile = 1u << 12;
}  // namespace memory_device

namespace oem_slot {  // type 0xC0
inline constexpr uint8_t kType = 0xC0;
inline constexpr size_t kSlotNumber = 0x05;
}  // namespace oem_slot

namespace oem_processor {  // type 0xC5
inline constexpr uint8_t kType = 0xC5;
inline constexpr size_t kProcessorHandle = 0x04;
inline constexpr size_t kSlot = 0x08;
}  // namespace oem_processor

namespace oem_memory_location {  // type 0xCA
inline constexpr uint8_t kType = 0xCA;
inline constexpr size_t kDeviceHandle = 0x04;
inline constexpr size_t kSlot = 0x06;
inline constexpr size_t kSocket = 0x07;
inline constexpr size_t kProcessor = 0x08;  // only in structures longer than 8
}  // namespace oem_memory_location

namespace oem_serial {  // type 0xE2
inline constexpr uint8_t kType = 0xE2;
inline constexpr size_t kSerialNumber = 0x14;  // string
}  // namespace oem_serial

namespace oem_memory_device {  // type 0xE8
inline constexpr uint8_t kType = 0xE8;
inline constexpr size_t kDeviceHandle = 0x04;
inline constexpr size_t kFlags = 0x06;
inline constexpr size_t kValue1 = 0x0A;
inline constexpr size_t kValue2 = 0x0C;
inline constexpr uint8_t kFlagKind1 = 0x02;      // bit 1: kind 1
inline constexpr uint8_t kFlagKind3 = 0x01;      // else bit 0: kind 3, else kind 2
inline constexpr uint8_t kFlagsDetail15 = 0x0C;  // both set: type detail 15
}  // namespace oem_memory_device

// Codes of the inventory entries (the values the agents read from the tables).
namespace codes {
// SmbCpuEntry.status
inline constexpr uint8_t kCpuOther = 1, kCpuEnabled = 2, kCpuUnknown = 4, kCpuDisabled = 5;
// SmbCpuEntry.vendor
inline constexpr uint8_t kVendorOther = 1, kVendorIntel = 2, kVendorAmd = 3, kVendorCyrix = 4, kVendorTi = 5;
inline constexpr uint8_t kCpuReserved1 = 0xFF;
// SmbFpuEntry.status, SmbCacheEntry.status
inline constexpr uint8_t kFpuStatus = 2;
inline constexpr uint8_t kCacheStatus = 1;
// SmbCacheEntry.writePolicy
inline constexpr uint8_t kWriteOther = 1, kWriteBack = 2, kWriteThrough = 3;
// SmbMemModule.formFactor beyond SmbMemFormFactorTable, by DIMM memory type
inline constexpr uint64_t kFormOther = 1, kFormDdrDimm = 13, kFormDdr2Dimm = 14, kFormDdr3Dimm = 15, kFormFbd2Dimm = 16,
                          kFormDdr2FbDimm = 17, kFormDdr3FbDimm = 18, kFormDdr4Dimm = 19;
// SmbMemModule.typeDetail beyond SmbMemTypeDetailTable
inline constexpr uint64_t kDetailOther = 1, kDetailNonVolatile = 12, kDetailOem = 15;
// SmbMemModule.oemKind
inline constexpr uint64_t kOemKind1 = 1, kOemKind2 = 2, kOemKind3 = 3;
// SmbUsbEntry.portType
inline constexpr uint64_t kPortUsb = 2;
// FindChassisFormFactor for a chassis type no row carries
inline constexpr int kChassisOther = 1;
}  // namespace codes

}  // namespace tav::smbios
