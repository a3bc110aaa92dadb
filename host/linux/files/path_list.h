// Lists of directories as the host reads them (PATH, DPATH and the like).
//
// A list is split at ";". A list without any ";" is taken to be a Linux
// one and is split at every ":" too, except the colon of a drive letter
// that stands alone at the start of an element ("C:\BIN:/usr/bin" is
// C:\BIN and /usr/bin), so PATH works as it stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ktx {

// The non-empty elements of the list, in order.
std::vector<std::string_view> SplitPathList(std::string_view list);

// The name of `file` in the list element `directory` ("" for the current
// directory): a host directory is joined with "\", a Linux one with "/".
std::string JoinListElement(std::string_view directory, std::string_view file);

}  // namespace ktx
