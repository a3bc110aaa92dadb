// Extended attributes of files: the EA NAME is the Linux attribute
// user.NAME. DosQueryPathInfo (FIL_QUERYEASFROMLIST) and DosSetPathInfo
// (FIL_QUERYEASIZE) hand their EAOP2 requests to these.
#pragma once

#include "host/linux/files/names.h"
#include "host/types.h"

namespace ktx {

// Fills the request's FEA2LIST with the attributes its GEA2LIST names.
APIRET QueryEaList(const ResolvedName& file, EAOP2* request, ULONG size);

// Writes the attributes of the request's FEA2LIST.
APIRET WriteEaList(const ResolvedName& file, EAOP2* request, ULONG size);

}  // namespace ktx
