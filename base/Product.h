#pragma once
#include <string>

#include "base/Version.h"  // kSW_Version

namespace tessora {

// Fixed values of this product.
inline constexpr const char* kMain_Caption = "Velmora - Tessora KS40126 - EtherNet/IP / Modbus TCP Slave ";
inline constexpr const char* kSW_Code = "KS40125";
inline constexpr const char* kSW_Description = "EtherNet/IP / Modbus TCP Slave - Converter";
inline constexpr const char* kDevice_Code = "KD40125";
inline constexpr const char* kDocument_Code = "KM40125";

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

}  // namespace tessora
