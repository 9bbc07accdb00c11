#pragma once
// The FPGA configuration images of Orvik TDIF and Orvik Q-LINK: complete .bit files (header and
// configuration data) that the driver shifts into the board's FPGA as they are. Generated at
// build time from tdif.fpga and qlink.fpga; constant data, valid for the life of the driver.

extern const unsigned char g_TdifFpgaImage[];
extern const unsigned long g_TdifFpgaImageSize;

extern const unsigned char g_QLinkFpgaImage[];
extern const unsigned long g_QLinkFpgaImageSize;
