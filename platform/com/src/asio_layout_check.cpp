// Compiles the ASIO interface declaration, so that its layout checks run in every build of the
// library (32- and 64-bit).
#include "asio/iasio.h"
