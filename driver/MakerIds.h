// The identifiers under which Quendrix, the maker of this plug-in, registers its hardware.
// An item whose manufacturer id equals the one of its bus is a Quendrix product.
//
// Constants only: safe from any thread.
#pragma once

#include <cstdint>

// PCI vendor id, reported by PXI instruments.
inline constexpr uint32_t kQuendrixPciVendorId = 0x1F71u;
// USB vendor id, reported by USB instruments and found in their resource names.
inline constexpr uint32_t kQuendrixUsbVendorId = 0x3A17u;
// VXI manufacturer id (12 bits), reported by VXI and GPIB-VXI instruments.
inline constexpr uint32_t kQuendrixVxiManufacturerId = 0xF5Cu;
// Manufacturer name that PXI backplanes report.
inline constexpr char kQuendrixManufacturerName[] = "Quendrix";
