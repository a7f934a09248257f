#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "base/Version.h"  // kSW_Version

namespace tessora {

// Fixed values of this product.
inline constexpr const char* kMain_Caption = "Velmora - Tessora KS40126 - EtherNet/IP / Modbus TCP Slave ";
inline constexpr const char* kSW_Code = "KS40125";
inline constexpr const char* kSW_Description = "EtherNet/IP / Modbus TCP Slave - Converter";
inline constexpr const char* kDevice_Code = "KD40125";
inline constexpr const char* kDocument_Code = "KM40125";

// How the converter names itself in its EtherNet/IP identity (ListIdentity):
// Find ranks the devices that match first and Probe flags one that does not.
// A device is this product when its product name begins with Name_Prefix and,
// for each code given here, its code is that one. Codes left empty are not
// compared; fill them in from a real converter's answer (tessora-cli discover
// --json prints vendor_id and product_code) to tell it from other products
// whose names happen to begin alike.
struct Product_Identity {
  const char* Name_Prefix;
  std::optional<uint16_t> Vendor_Id;
  std::optional<uint16_t> Product_Code;
};
inline constexpr Product_Identity kConverter_Identity{kDevice_Code, std::nullopt, std::nullopt};

// The maker's web host: home page, version service and download page are all on it.
inline constexpr const char* kMaker_Host = "www.velmora.com";
inline constexpr const char* kHome_Page_Path = "/HOME/default.asp?frompg=KS40125";
inline constexpr const char* kVersion_Service_Path = "/home/download/GetversionSW.asp?nomesw=KS40125";
inline constexpr const char* kDownload_Page_Path = "/Home/download/download.asp#KD40125";

inline std::string Maker_Url(const char* path) { return std::string("http://") + kMaker_Host + path; }
inline std::string Home_Page_Url() { return Maker_Url(kHome_Page_Path); }
inline std::string Download_Page_Url() { return Maker_Url(kDownload_Page_Path); }
inline std::string Version_Service_Url() { return Maker_Url(kVersion_Service_Path); }

// Files beside the program and inside a configuration.
inline constexpr const char* kSettings_File_Name = "Tessora.xml";
inline constexpr const char* kUpdater_File_Name = "TCP_40125_Update.exe";
inline constexpr const char* kFirmware_File_Name = "sim40125.sim";
inline constexpr const char* kParGen_File_Name = "ParGen.xml";
// The update history of a configuration (update/Update_History.h).
inline constexpr const char* kHistory_File_Name = "update-history.jsonl";

}  // namespace tessora
