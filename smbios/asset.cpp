// System asset information: serial numbers, asset tag, UUID and product ID
// for the agent's blocks, and the chassis form factor codes.
#include "smbios/asset.h"

#include <cstdio>
#include <cstring>

#include "smbios/copy_text.h"
#include "smbios/layouts.h"
#include "smbios/record.h"
#include "tavcommon.h"

namespace tav::smbios {
namespace {

constexpr const char kProductIdPrefix[] = "Product ID: ";
constexpr size_t kProductIdWindow = 44;

bool contains(const char *text, const char *part) { return strstr(text, part) != nullptr; }

void format_uuid(char (&out)[256], const Record &system) {
    uint8_t u[system_info::kUuidLength];
    for (size_t i = 0; i < sizeof u; ++i) u[i] = system.byte(system_info::kUuid + i);
    char text[37];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[3], u[2],
             u[1], u[0], u[5], u[4], u[7], u[6], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    copy_text(out, text);
}

// The product ID of the last OEM string, looking from the last one, that
// carries the prefix within its first 44 characters.
void find_product_id(char (&out)[33]) {
    auto strings = record_by_type(oem_strings::kType, 0);
    if (!strings) return;
    for (unsigned n = strings->byte(oem_strings::kCount); n > 0; --n) {
        char window[kProductIdWindow + 1];
        copy_text(window, strings->string(n));
        if (const char *prefix = strstr(window, kProductIdPrefix)) {
            // The text after the prefix, taken from the string itself so that
            // an ID running past the window is not cut.
            const char *text = strings->string(n) + (prefix - window) + strlen(kProductIdPrefix);
            copy_text(out, text);
            return;
        }
    }
}

}  // namespace

void parse_assets(SmbSysInfo &info, SmbSysInfo2 &info2) {
    copy_text(info.serialNumber, "");
    copy_text(info.assetTag, "");
    copy_text(info.productId, "");
    copy_text(info2.systemSerial, "");
    copy_text(info2.uuid, "");
    if (!table_available()) return;

    if (auto box = record_by_type(chassis::kType, 0)) {
        copy_text(info.serialNumber, box->string_field(chassis::kSerialNumber));
        auto board = record_by_type(baseboard::kType, 0);
        const char *product = board ? board->string_field(baseboard::kProduct) : "";
        bool board_tag = (contains(product, "Mk7") && contains(product, "VN")) || contains(product, "VW");
        copy_text(info.assetTag, board && board_tag ? board->string_field(baseboard::kAssetTag)
                                                    : box->string_field(chassis::kAssetTag));
    }

    if (auto system = record_by_type(system_info::kType, 0)) {
        const char *serial = system->string_field(system_info::kSerialNumber);
        auto oem = record_by_type(oem_serial::kType, 0);
        const char *oem_number = oem ? oem->string_field(oem_serial::kSerialNumber) : nullptr;
        if (oem_number != nullptr && strcmp(oem_number, serial) != 0) {
            copy_text(info.serialNumber, oem_number);
            copy_text(info2.systemSerial, serial);
            info2.serialDiffers = 1;
            format_uuid(info2.uuid, *system);
        } else {
            copy_text(info.serialNumber, serial);
        }
    }

    find_product_id(info.productId);
}

int chassis_form_factor(int chassis_type) {
    for (const SmbChassisFormFactor &row : SmbChassisFormFactorTable)
        if (row.chassisType == static_cast<uint8_t>(chassis_type)) return row.code;
    return codes::kChassisOther;
}

}  // namespace tav::smbios
